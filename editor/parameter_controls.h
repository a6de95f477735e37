// The controls of the filter dialog, generated from an operation's parameter descriptors: a label and a drop-down
// list (ChoiceBox) per selection parameter, a label, a numeric edit box and a program-drawn slider (SlideBar) per
// Integer parameter. Also the encoding of their values into a record's parameter bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/window.h"
#include "engine/registry.h"

namespace ombrel {

class Dialog;

// Told by the controls whenever the user changes a value with the mouse (the dialog hears of typed values and
// picked list entries through its own messages).
class ParameterListener {
 public:
  virtual void ParameterChanged() = 0;

 protected:
  ~ParameterListener() = default;
};

// One drop-down list.
struct ChoiceBox {
  HWND window = nullptr;
};

// One Integer parameter's slider, drawn by the program, with the edit box that shows its value. The value always
// lies in [min, max]; the position is the thumb's offset on the track, 0 to trackWidth.
class SlideBar : public Window<SlideBar> {
 public:
  static WindowClass Class() { return {"SlideBar", CS_CLASSDC, GetSysColorBrush(COLOR_BTNFACE)}; }

  SlideBar(ParameterListener* listener, const ParameterDescriptor& parameter);
  // The window at (x, y) in the dialog, track width + 9 by 11 pixels.
  bool Create(HWND dialog, int x, int y);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool Dragging() const { return dragging_; }
  // True while the bar writes its value into the edit box.
  bool Steering() const { return steering_; }

  HWND edit = nullptr;
  int32_t trackWidth = 180;
  int32_t min = 0;
  int32_t max = 0;
  int32_t position = 0;
  int32_t value = 0;

 private:
  void Paint();
  void FollowMouse(LPARAM lParam);
  void StepTo(int32_t next);
  void ShowInEdit();

  ParameterListener* listener_;
  bool dragging_ = false;  // the mouse holds the thumb
  bool steering_ = false;
  int wheel_ = 0;          // wheel movement short of a whole notch
};

// The controls of one dialog, each kind in parameter order.
struct ParameterControls {
  std::vector<std::unique_ptr<ChoiceBox>> choiceBoxes;
  std::vector<std::unique_ptr<SlideBar>> slideBars;

  // The slide bar whose edit box this is, or null.
  SlideBar* SlideBarOf(HWND edit) const;
  bool IsChoiceBox(HWND window) const;
  // True while the mouse drags a slide bar's thumb, or a bar writes its value into its edit box.
  bool Dragging() const;
};

// Selection parameters (IsSelection) get a choice box listing their labels (ChoicesOf); Integer parameters a slide
// bar; Constant and EmbeddedImage nothing.

// Creates the labels and controls of every parameter in the dialog (labels, choice boxes and edit boxes get the
// font; the slide bars tell the listener of their changes) and returns f, the y coordinate below the last choice box:
// 10 + 36 per choice box.
int BuildControls(Dialog& dialog, const OperationDescriptor* descriptor, HFONT font, ParameterListener* listener,
                  ParameterControls& controls);

// One value per parameter, as the controls show them: each Integer its SlideBar's value, each selection its list
// index; the others their defaults.
std::vector<int32_t> ControlValues(const OperationDescriptor* descriptor, const ParameterControls& controls);
// Writes ParametersWidth(descriptor) bytes of the controls' values through the recipe module's encoder.
void EncodeControlValues(uint8_t* buffer, const OperationDescriptor* descriptor, const ParameterControls& controls);

// The thumb position of a value: trackWidth * (value - min) / (max - min), truncated.
int32_t SlideBarPositionOf(const SlideBar& bar, int32_t value);
// The value under the mouse at window x: position = x - 4 kept in [0, trackWidth], then
// min + ((max - min) * position + trackWidth / 2) / trackWidth, so the value is rounded to the nearest step.
int32_t SlideBarValueAt(const SlideBar& bar, int x, int32_t* position);
// The keyboard's steps: one step is a pixel of the track's worth of values, at least 1; a page is a tenth of the
// range, at least one step.
int32_t SlideBarStep(const SlideBar& bar);
int32_t SlideBarPage(const SlideBar& bar);
// The value after a key: Left and Down one step less, Right and Up one step more, Page Up and Page Down a page more
// and less, Home the minimum, End the maximum; kept in [min, max]. Other keys leave the value.
int32_t SlideBarValueAfterKey(const SlideBar& bar, UINT key);
// Sets the value (and the thumb position with it) and repaints the slide bar.
void SetSlideBarValue(SlideBar& bar, int32_t value);

}  // namespace ombrel
