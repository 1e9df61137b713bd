// The built module's entry points, read the way Node.js finds them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(BellgateModule, DeclaresNodeApiVersion8) {
  // Node-API functions stay unresolved until called, and nothing is called
  // here but the version.
  void* module = ::dlopen(BELLGATE_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using Version = std::int32_t (*)();
  const auto version = reinterpret_cast<Version>(::dlsym(module, "node_api_module_get_api_version_v1"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 8);
  EXPECT_NE(::dlsym(module, "napi_register_module_v1"), nullptr);
  ::dlclose(module);
}

}  // namespace
