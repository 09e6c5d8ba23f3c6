// The null-filtering helpers and the shallow list copy.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/world.h"
#include "foundation/collection_extensions.h"
#include "foundation/generic_class.h"
#include "foundation/linq_utils.h"

namespace {

TEST(LinqUtils, AllNullOverPointersReferencesAndOptionals) {
  int a = 1;
  EXPECT_TRUE(LinqUtils::AllNull(std::vector<int*>{}));
  EXPECT_TRUE(LinqUtils::AllNull(std::vector<int*>{nullptr, nullptr}));
  EXPECT_FALSE(LinqUtils::AllNull(std::vector<int*>{nullptr, &a}));
  EXPECT_TRUE(LinqUtils::AllNull(std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_FALSE(LinqUtils::AllNull(std::vector<int>{0}));  // a value is never empty

  // A reference to a destroyed object compares equal to empty.
  engine::World world;
  engine::GameObject* gone = world.CreateGameObject("Gone");
  std::vector<engine::Ref<engine::GameObject>> refs{gone, nullptr};
  EXPECT_FALSE(LinqUtils::AllNull(refs));
  world.Destroy(gone);
  world.Step();
  EXPECT_TRUE(LinqUtils::AllNull(refs));
}

TEST(LinqUtils, WhereNotNullKeepsTheOrderAndIsLazy) {
  int a = 1, b = 2;
  std::vector<int*> seq{nullptr, &a, nullptr, &b};
  auto view = LinqUtils::WhereNotNull(seq);
  seq[2] = &b;  // produced as the view is walked, so a later change shows
  std::vector<int*> out(view.begin(), view.end());
  EXPECT_EQ(out, (std::vector<int*>{&a, &b, &b}));
}

TEST(CollectionExtensions, CloneIsANewListOfTheSameElements) {
  auto shared = std::make_shared<int>(5);
  std::vector<std::shared_ptr<int>> list{shared, nullptr};
  std::vector<std::shared_ptr<int>> copy = CollectionExtensions::Clone(list);
  list.push_back(shared);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0], shared);  // the element itself, not a copy of it
  *shared = 6;
  EXPECT_EQ(*copy[0], 6);
  GenericClass<std::vector<int>> holder;
  EXPECT_TRUE(holder.someField.empty());
}

}  // namespace
