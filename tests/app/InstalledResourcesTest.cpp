// The programs that the tests start look their resources up on the device's fixed paths, where a
// test run installs this tree's own (scripts/build.sh --tests). What they find there must be this
// tree's files, not what an earlier install left: a changed sheet or colour table would otherwise
// pass or fail for the wrong reason.
#include "support/SourceDir.h"
#include "ui/touch-ui/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below `tree` as found in `lookup` by its name relative to `tree`, byte for byte.
template <typename Lookup>
void expectFoundAsInTheTree(const fs::path& tree, Lookup lookup) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = fs::relative(entry.path(), tree).string();
        SCOPED_TRACE(name);
        fs::path found;
        ASSERT_NO_THROW(found = lookup(name)) << "scripts/test.sh installs the tree's resources";
        EXPECT_TRUE(readFile(found) == readFile(entry.path())) << found << " is not the tree's";
        ++files;
    }
    EXPECT_GT(files, 0) << tree;
}
}  // namespace

TEST(InstalledResources, TheProgramsFindThisTreesOwnFiles) {
    const fs::path source = TestSupport::sourceDir();
    // The sheets, the colour table, the manual and the icons, on the program's own search path
    // (the tests here search their own installed copy instead).
    expectFoundAsInTheTree(source / "app/ui/touch-ui/resources", [](const std::string& name) {
        return Ui::findResource(name, Ui::defaultResourceSearchPath());
    });
    // The journal service's page, where the README's command points it.
    expectFoundAsInTheTree(source / "debug-log/web", [](const std::string& name) {
        const fs::path installed = fs::path(TAVREL_INSTALLED_DATA_DIR) / "debug-log" / name;
        if (!fs::is_regular_file(installed))
            throw std::runtime_error("missing");
        return installed;
    });
    // The fonts are Debian's, linked under the names the screen asks for.
    for (const char* weight : {"Black", "ExtraBold", "Bold", "SemiBold", "Medium", "Regular", "Light"}) {
        SCOPED_TRACE(weight);
        const std::string name = std::string("AlteHaas-") + weight + ".otf";
        fs::path found;
        ASSERT_NO_THROW(found = Ui::findResource(name, Ui::defaultFontSearchPath()));
        EXPECT_EQ(fs::canonical(found), fs::canonical(fs::path(TAVREL_INTER_DIR) / ("Inter-" + std::string(weight) + ".otf")));
    }
}
