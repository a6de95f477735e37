// Modal dialogs built from plain child windows: OK and Cancel, a modal loop with Escape, Enter, Tab and the arrow
// keys, the focused button as default button, and numeric edit fields that take only whole numbers in a range.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/window.h"

namespace ombrel {

// The text limit of a numeric field: the decimal digits of |minimum| (plus 1 when negative) or of the maximum,
// whichever is more, at least 1.
int NumericTextLimit(int32_t minimum, int32_t maximum);

// The dialog window's object (Window<Dialog>): every message of the dialog window reaches HandleMessage.
class Dialog : public Window<Dialog> {
 public:
  Dialog(HWND owner, const char* title, HICON icon);
  virtual ~Dialog();

  static WindowClass Class() { return {"DialogClass", CS_SAVEBITS | CS_CLASSDC, GetSysColorBrush(COLOR_BTNFACE)}; }

  virtual int32_t ValidateValue(HWND, int32_t value, int32_t, int32_t, int32_t) { return value; }
  virtual void OnButton(HWND) {}
  virtual bool OnOK() { return true; }
  // The dialog window's messages; an override handles its own and passes the rest on to Dialog's.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void AddControl(HWND window);
  void AddTabStop(HWND window);
  void SetupNumericEdit(HWND edit, int32_t minimum, int32_t maximum, int32_t defaultValue);
  // DoModal shows the dialog with its top-left corner at this screen point instead of centred over the owner. A point
  // where the dialog could not be taken by its caption inside the work area of the nearest monitor is moved as little
  // as it takes to bring the whole dialog into that area.
  void PlaceAt(POINT topLeft) {
    place_ = topLeft;
    placed_ = true;
  }
  // True when the dialog's window no longer stands where DoModal showed it (the user moved it).
  bool MovedByUser() const;
  bool DoModal(HWND focus = nullptr);

  HWND Window() const { return Handle(); }
  HWND OkButton() const { return ok_; }
  HWND CancelButton() const { return cancel_; }
  HFONT Font() const { return font_; }

  // Each numeric edit box shows the value it stands for (after a lone "-", the value that was taken from it).
  void ShowValidatedValues();

  // One step of the modal loop for a message already fetched; false when the message is not to be dispatched.
  // DoModal uses it; tests feed it messages directly.
  bool PreDispatch(const MSG& msg);
  bool OkRequested() const { return okRequested_; }
  bool CancelRequested() const { return cancelRequested_; }

 private:
  static LRESULT CALLBACK ButtonHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK NumericHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool IsButton(HWND window) const;

  HFONT font_ = nullptr;
  HWND owner_ = nullptr;
  HWND ok_ = nullptr;
  HWND cancel_ = nullptr;
  bool cancelRequested_ = false;
  bool okRequested_ = false;
  std::vector<HWND> tabOrder_;
  std::vector<HWND> buttons_;
  HWND savedFocus_ = nullptr;
  POINT place_{0, 0};  // where PlaceAt asks the dialog to be shown
  bool placed_ = false;
  POINT shownAt_{0, 0};  // where DoModal showed it
  bool shown_ = false;
  bool enterClosedList_ = false;  // the Enter key last pressed closed a drop-down list: its character is not OK
};

}  // namespace ombrel
