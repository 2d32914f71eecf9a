#include <orvandel/commands/blender/arms.hpp>

#include <utility>

#include <support/fs/remove_tree.hpp>

namespace orvandel::commands::blender {

void define_blender_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BlenderArmsOptions options) {
  RemoveTree remove = options.remove_tree ? std::move(options.remove_tree) : RemoveTree(support::fs::remove_tree);
  define_versions_arms(dispatcher, blocking, std::move(remove));
}

}  // namespace orvandel::commands::blender
