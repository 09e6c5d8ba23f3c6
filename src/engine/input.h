#pragma once
// The input state of the current frame, as the host reports it: touches, pointer buttons and
// keys. The host sets it before each Step; the "down" and "up" edges last for one frame.

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class TouchPhase : unsigned char { Began, Moved, Stationary, Ended, Canceled };

struct Vector2 {
  float x = 0;
  float y = 0;
};

struct Touch {
  int fingerId = 0;
  Vector2 position;
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // The key that the Android back button reports.
  static constexpr const char* kBackKey = "Escape";

  int touchCount() const { return static_cast<int>(touches.size()); }
  const Touch& GetTouch(int index) const { return touches.at(static_cast<size_t>(index)); }

  bool GetMouseButton(int button) const { return Valid(button) && held_[button]; }
  bool GetMouseButtonDown(int button) const { return Valid(button) && down_[button]; }
  bool GetMouseButtonUp(int button) const { return Valid(button) && up_[button]; }
  bool GetKey(const std::string& key) const { return keysHeld_.count(key) != 0; }
  bool GetKeyDown(const std::string& key) const { return keysDown_.count(key) != 0; }

  // Host side.
  std::vector<Touch> touches;
  Vector2 mousePosition;
  // When set, SetTouches drives mouse button 0 and the mouse position from the first touch: its
  // Began presses the button, its Ended or Canceled releases it, its position is the mouse's.
  bool simulateMouseWithTouches = false;
  void SetTouches(std::vector<Touch> current) {
    touches = std::move(current);
    if (!simulateMouseWithTouches || touches.empty()) return;
    const Touch& first = touches.front();
    mousePosition = first.position;
    if (first.phase == TouchPhase::Began) PressMouse(0);
    if (first.phase == TouchPhase::Ended || first.phase == TouchPhase::Canceled) ReleaseMouse(0);
  }
  void PressMouse(int button) {
    if (!Valid(button)) return;
    if (!held_[button]) down_[button] = true;
    held_[button] = true;
  }
  void ReleaseMouse(int button) {
    if (!Valid(button)) return;
    if (held_[button]) up_[button] = true;
    held_[button] = false;
  }
  void PressKey(const std::string& key) {
    if (keysHeld_.insert(key).second) keysDown_.insert(key);
  }
  void ReleaseKey(const std::string& key) { keysHeld_.erase(key); }
  // Clears the one-frame edges; the World calls it at the end of each frame.
  void EndFrame() {
    for (int i = 0; i < kButtons; ++i) down_[i] = up_[i] = false;
    if (!keysDown_.empty()) keysDown_.clear();
  }

 private:
  static constexpr int kButtons = 3;
  static bool Valid(int button) { return button >= 0 && button < kButtons; }
  bool held_[kButtons] = {};
  bool down_[kButtons] = {};
  bool up_[kButtons] = {};
  std::set<std::string> keysHeld_;
  std::set<std::string> keysDown_;
};

}  // namespace engine
