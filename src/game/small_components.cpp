/*
 * Four independent pieces share this code: a per-frame key check, a timed destroy, a cached
 * resource lookup and a click handler.
 */
#include "game/small_components.h"

#include "engine/world.h"
#include "platform/platform.h"

void BackButton::Update() {
  engine::World& w = world();
  if (w.application().platform != engine::RuntimePlatform::Android) return;
  if (manager && w.input().GetKey(engine::Input::kBackKey)) manager->CloseMenu();
}

void AutoDestroy::OnEnable() { StartCoroutine(DestroyAfter(sec)); }

engine::Task AutoDestroy::DestroyAfter(float seconds) {
  co_await engine::WaitForSeconds(seconds);
  world().Destroy(gameObject());
}

void AutoDestroy::Hide() { gameObject()->SetActive(false); }

std::shared_ptr<engine::Asset> ResourcesCachedLoader::Load(const std::string& path) {
  engine::World& world = *engine::World::Current();
  // The cache sits in the current World's statics, so a World must be current here.
  auto& cache = world.Statics<Cache>()._cache;
  const auto found = cache.find(path);
  if (found != cache.end()) return found->second;
  // The stored pointer shares ownership, so a loaded asset stays alive while its entry does.
  return cache.emplace(path, world.resources().Load<engine::Asset>(path)).first->second;
}

void ShopElement::Awake() {
  // The handler captures this, so it must not outlive the component.
  if (_buttonBuy) _click = _buttonBuy->onClick.Subscribe([this] { OnClick(); });
}

void ShopElement::OnClick() {
  platform::GameTemplate& game = world().platform().gameTemplate();
  game.PlayOneShot(game.sounds().click);
  game.PlayOneShot(game.sounds().coins);
}
