#pragma once
// A level's goal as the template's level data counts it: the target object (cubs to rescue) and
// the small manager the level data holds. Plain objects of the main thread.

#include <memory>

#include "game/item_kind.h"

class ITargetCheck {
 public:
  virtual ~ITargetCheck() = default;
  virtual bool CheckTargetComplete() = 0;
};

class Target : public ITargetCheck {
 public:
  int target_count = 0;        // progress so far
  int total_target_count = 0;  // the goal

  // Adds `inc` (negative lowers the count).
  virtual void AddTargetCount(int inc) { target_count += inc; }
  bool CheckTargetComplete() override { return target_count >= total_target_count; }

 protected:
  Target() = default;
};

// The cubs of a level to rescue.
class CubTarget : public Target {
 public:
  bool CheckTargetComplete() override { return target_count >= total_target_count; }
};

class TargetManager {
 public:
  // RescuePets gets a CubTarget. Top and Round get no target object: the error "Please add some
  // cubs to the level!" is logged, counting does nothing and the target never completes.
  explicit TargetManager(TargetType type);

  std::unique_ptr<Target> target;
  TargetType targetType;

  void AddTargetCount(int inc);
  bool CheckTargetComplete();
  void SetTotalTargetCount(int count);
  int GetTargetCount() const;
  int GetTotalTargetCount() const;
  TargetType GetTarget() const { return targetType; }
};
