#include "sync/vtodo.hpp"

#include <gtest/gtest.h>

namespace nabri::sync {
namespace {
TEST(Vtodo, Placeholder) {}
}  // namespace
}  // namespace nabri::sync
