#pragma once
// User-interface records: plain components with the fields the system reads and writes, so that
// the simulator and tests see what a player would see. Nothing is drawn; a Button is pressed by
// calling Click(), a Toggle by SetIsOn().

#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/input.h"

namespace engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A picture: its name and its texture's size in pixels.
struct Sprite {
  std::string name;
  int width = 1;
  int height = 1;
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100;
};

// Position and size of a user-interface rectangle relative to its parent's rectangle.
class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};
  Vector2 localScale{1, 1};
  float localRotationZ = 0;  // degrees
};

enum class RenderMode : unsigned char { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  GameObject* worldCamera = nullptr;
};

enum class ScaleMode : unsigned char { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };

// Sizes its canvas for the screen: the rectangle of its object (the canvas's root) gets the
// screen's size in canvas units and the scale factor as its scale. The canvas is laid out when the
// scaler is enabled, on every change of screen (World::SetScreen), and by Refresh after a setting
// has changed.
class CanvasScaler : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  // ScaleWithScreenSize: the screen the layout is made for, and how far the scale follows the
  // screen's height (1) rather than its width (0), on a logarithmic blend of the two.
  Vector2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;
  float referencePixelsPerUnit = 100;
  // ConstantPixelSize: canvas units per screen pixel.
  float scaleFactor = 1;

  void OnEnable() override { Refresh(); }
  // Screen pixels per canvas unit for a screen of `width` x `height` pixels at `dpi`.
  float ScaleFor(float width, float height, float dpi) const;
  // Lays the canvas out for the World's current screen.
  void Refresh();
};

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

class Image : public Component {
 public:
  std::shared_ptr<const Sprite> sprite;
  Color color;
  float fillAmount = 1;
  bool raycastTarget = true;
};

enum class TextAnchor : unsigned char {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Component {
 public:
  std::string text;
  int fontSize = 14;
  Color color{0, 0, 0, 1};
  std::string font;  // the font resource's name; empty: the engine's default
  TextAnchor alignment = TextAnchor::UpperLeft;
};

class Button : public Component {
 public:
  Button() = default;
  Button(const Button& other) : Component(other), interactable(other.interactable) {}

  bool interactable = true;
  OwnedEvent<Button> onClick;
  // What a tap on an interactable button does.
  void Click() {
    if (interactable && isActiveAndEnabled()) onClick.Invoke();
  }
};

class Toggle : public Component {
 public:
  Toggle() = default;
  Toggle(const Toggle& other) : Component(other), isOn(other.isOn), interactable(other.interactable) {}

  bool isOn = false;
  bool interactable = true;
  OwnedEvent<Toggle, bool> onValueChanged;
  void SetIsOn(bool value) {
    if (value == isOn) return;
    isOn = value;
    onValueChanged.Invoke(value);
  }
};

class SpriteRenderer : public Component {
 public:
  std::shared_ptr<const Sprite> sprite;
  Color color;
  int sortingOrder = 0;
  Vector2 size{1, 1};
};

// Records the triggers it was given.
class Animator : public Component {
 public:
  std::vector<std::string> triggers;
  void SetTrigger(const std::string& name) { triggers.push_back(name); }
};

// Records the clips it played.
class AudioSource : public Component {
 public:
  std::vector<std::string> played;
  float volume = 1;
  void PlayOneShot(const std::string& clip) { played.push_back(clip); }
};

}  // namespace engine
