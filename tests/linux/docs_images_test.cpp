// The pictures of docs/ are what the current build makes: the photo
// previews (scripts/make-docs-images.sh, `make docs-images`) are made again
// from this build into a scratch folder and compared pixel for pixel with
// the committed ones, both decoded by libpng; the dialog screenshots, which
// need Wine, are compared the same way when make test's Wine run has made
// them (WF_SCREENSHOTS_DIR, scripts/make-screenshots.sh).
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = WF_SOURCE_DIR;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The picture as libpng decodes it, in 8-bit RGB; false when it cannot.
bool Decode(const fs::path& path, Picture& picture, std::string& error) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path.string() + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + image.message;
        return false;
    }
    return true;
}

// The committed picture against the one made now: same size, same pixels;
// else where they differ.
::testing::AssertionResult SamePixels(const fs::path& committed, const fs::path& made, const char* remake) {
    Picture a, b;
    std::string error;
    if (!Decode(committed, a, error) || !Decode(made, b, error)) return ::testing::AssertionFailure() << error;
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << committed << " is " << a.width << " x " << a.height
                                             << " pixels, the build makes " << b.width << " x " << b.height << " ("
                                             << remake << " writes it anew)";
    long differing = 0;
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
            if (std::equal(a.rgb.begin() + static_cast<long>(i), a.rgb.begin() + static_cast<long>(i + 3),
                           b.rgb.begin() + static_cast<long>(i)))
                continue;
            ++differing;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << committed << ": " << differing << " pixels differ from what the build makes, within ("
                                         << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ") (" << remake
                                         << " writes it anew)";
}

std::set<std::string> PngNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
    return names;
}

bool IsPhotoPreview(const std::string& name) { return name.rfind("photo_", 0) == 0; }
// The printer application's web pages, pictured by its browser test.
bool IsWebPicture(const std::string& name) { return name.rfind("printer-app-", 0) == 0; }

}  // namespace

// docs/photo_rtl.png and docs/photo_ntrx.png, made again by this build.
TEST(DocsImages, PhotoPreviewsAreWhatTheBuildMakes) {
    const fs::path out = fs::temp_directory_path() / ("docs_images_test_" + std::to_string(getpid()));
    fs::remove_all(out);
    const std::string build = fs::path(Beside("wfplot")).parent_path().string();
    const std::string cmd = "bash " + Quote((kSource / "scripts" / "make-docs-images.sh").string()) + " " + Quote(build) +
                            " " + Quote(out.string()) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::set<std::string> made = PngNames(out);
    EXPECT_EQ(made, (std::set<std::string>{"photo_ntrx.png", "photo_rtl.png"}));
    std::set<std::string> committed;
    for (const std::string& name : PngNames(kSource / "docs"))
        if (IsPhotoPreview(name)) committed.insert(name);
    EXPECT_EQ(committed, made) << "docs/ holds photo previews the build does not make, or lacks one";
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SamePixels(kSource / "docs" / name, out / name, "make docs-images"));
    }
    fs::remove_all(out);
}

// docs/NAME.png for every dialog, against the pictures make test's Wine run
// made of this build's DLL.
TEST(DocsImages, DialogScreenshotsAreWhatTheBuildMakes) {
    const char* dir = std::getenv("WF_SCREENSHOTS_DIR");
    if (dir == nullptr || *dir == 0)
        GTEST_SKIP() << "the dialog screenshots need the DLL under Wine: make test's Wine run compares them "
                        "(scripts/make-screenshots.sh into WF_SCREENSHOTS_DIR); not made in this run";
    const std::set<std::string> made = PngNames(dir);
    ASSERT_FALSE(made.empty()) << dir << " holds no picture";
    std::set<std::string> committed;
    for (const std::string& name : PngNames(kSource / "docs"))
        if (!IsPhotoPreview(name) && !IsWebPicture(name)) committed.insert(name);
    EXPECT_EQ(committed, made) << "docs/ and the dialogs wfshots.exe pictures differ";
    for (const std::string& name : made) {
        if (committed.count(name) == 0) continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(SamePixels(kSource / "docs" / name, fs::path(dir) / name, "make screenshots"));
    }
}
