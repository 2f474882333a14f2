// The build itself: a 32-bit target, and a core that links with its
// descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/driver_core.h"
#include "entry/entry.h"

namespace {

class BuildSanity : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
};

}  // namespace

TEST_F(BuildSanity, TargetIs32Bit)
{
    EXPECT_EQ(sizeof(void*), 4u) << "pointer size";
    EXPECT_EQ(sizeof(long long), 8u) << "64-bit integer size";
}

TEST_F(BuildSanity, CoreLinksDescriptor)
{
    const uint8_t* descriptor = DriverDescriptorBytes();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor[DESCRIPTOR_SIZE - 1], 0) << "last byte of the descriptor";
}

TEST_F(BuildSanity, SourceDirReachable)
{
    // WF_SOURCE_DIR must name a folder this program can open files in (under
    // Wine too).
    const std::string path = std::string(WF_SOURCE_DIR) + "/CMakeLists.txt";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    std::fclose(file);
}
