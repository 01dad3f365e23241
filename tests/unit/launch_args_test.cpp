#include "app/launch_args.hpp"

#include <gtest/gtest.h>

namespace pelkora {
namespace {

using Args = std::vector<std::string_view>;

TEST(LaunchArgs, NothingRunsHelpAndVersionAnswer) {
    EXPECT_EQ(read_launch_args({}).value(), LaunchAction::run);
    EXPECT_EQ(read_launch_args(Args{"--help"}).value(), LaunchAction::help);
    EXPECT_EQ(read_launch_args(Args{"-h"}).value(), LaunchAction::help);
    EXPECT_EQ(read_launch_args(Args{"--version"}).value(), LaunchAction::version);
    EXPECT_EQ(read_launch_args(Args{"-V"}).value(), LaunchAction::version);
    EXPECT_EQ(launch_version_text(), "pelkora 0.1.0\n");
}

TEST(LaunchArgs, AnythingElseIsRefusedByName) {
    const auto unknown = read_launch_args(Args{"--settings"});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("--settings"), std::string::npos);
    // A help request with more after it is not silently half-honoured.
    EXPECT_FALSE(read_launch_args(Args{"--help", "--version"}));
    EXPECT_FALSE(read_launch_args(Args{""}));
}

}  // namespace
}  // namespace pelkora
