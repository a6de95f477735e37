// The editor's operation menus as data: their titles, their items in order with the separators, and the Ctrl
// accelerators. The desktop editor and the web page show the same menus from this table.
#pragma once

#include <cstdint>
#include <span>

namespace ombrel {

enum class MenuCommand : uint8_t {
  Separator,
  Operation,  // applies the operation of the item's id to the current layer
  Undo,
  Redo,
  CopyToClipboard,
  Recalculate,
};

struct MenuItemData {
  MenuCommand command;
  const char* caption;  // with '&' before the mnemonic letter; the degree sign is UTF-8 "°"
  uint32_t operation;   // the operation id for MenuCommand::Operation, else 0
  int icon;             // the desktop editor's index within its icon strip, or -1
  char ctrlKey;         // Ctrl plus this upper-case letter is the item's accelerator, or 0
  const char* help;     // one line on what the item does, for the status bar; null for a separator
};

struct MenuData {
  const char* title;  // with '&' before the mnemonic letter
  std::span<const MenuItemData> items;
};

// Edit, Adjust, Generation, Distortion, Blur, Mix and Color, as the menu bar shows them after File.
std::span<const MenuData> OperationMenus();

// The File menu's Import Layer item (the operation that carries a picture).
const MenuItemData& ImportMenuItem();

}  // namespace ombrel
