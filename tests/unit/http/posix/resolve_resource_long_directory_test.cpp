// A current directory longer than Windows allows one to be (MAX_PATH), so
// only Linux reaches this case.
#include "http/routes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace bw {
namespace {

std::string working_directory() {
    char path[PATH_MAX] = {};
    return getcwd(path, sizeof path) != nullptr ? path : "";
}

// A current directory that fits the path field but leaves no room for the
// page's own part: refused rather than cut.
TEST(ResolveResource, PathThatDoesNotFit) {
    const std::string saved = working_directory();
    char pattern[] = "/tmp/bw_routes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string deep = pattern;
    std::vector<std::string> made;
    while (deep.size() < 1000) {
        deep += '/';
        deep.append(std::min<std::size_t>(200, 1000 - deep.size()), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
        made.push_back(deep);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);

    ResolvedResource resource{};
    EXPECT_EQ(resolve_resource(resource, kRouteTheme, kThemeLight), 0);
    EXPECT_EQ(std::string(resource.path.data()), deep);
    ResolvedResource page{};
    EXPECT_EQ(resolve_resource(page, kRouteErrorNoFile, kThemeLight), 1);

    ASSERT_EQ(chdir(saved.c_str()), 0);
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        rmdir(it->c_str());
    }
    rmdir(pattern);
}

}  // namespace
}  // namespace bw
