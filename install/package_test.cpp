// What a Linux user installs: cmake --install into a scratch prefix, and the
// Debian package that CPack makes of the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/testing/installed_help.h"
#include "install/testing/run.h"
#include "language/scanning.h"
#include "platform/dos/testing/scratch.h"
#include "platform/pm/test_fixture.h"
#include "talven_version.h"

namespace {

namespace fs = std::filesystem;

// Every file and link of an installation, below the prefix: "path mode" for
// a file, "path -> target" for a link.
const std::vector<std::string> installed_files = {
    "bin/talven -> ../libexec/talven/talven",
    "libexec/talven/cmd 755",
    "libexec/talven/libtalven-window.so 644",
    "libexec/talven/talven 755",
    "libexec/talven/talven.hlp -> ../../share/talven/talven.hlp",
    "libexec/talven/talven.inf -> ../../share/talven/talven.inf",
    "share/applications/talven.desktop 644",
    "share/doc/talven/changelog.gz 644",
    "share/doc/talven/copyright 644",
    "share/doc/talven/examples/example/greet.c 644",
    "share/doc/talven/examples/example/greet.h 644",
    "share/doc/talven/examples/example/main.c 644",
    "share/doc/talven/examples/make.inc 644",
    "share/doc/talven/examples/makefile 644",
    "share/doc/talven/read.me 644",
    "share/icons/hicolor/scalable/apps/talven.svg 644",
    "share/lintian/overrides/talven 644",
    "share/man/man1/talven.1.gz 644",
    "share/org.kde.syntax-highlighting/syntax/talven.xml 644",
    "share/talven/talven.hlp 644",
    "share/talven/talven.inf 644",
    "share/talven/talven.tmLanguage.json 644",
    "share/vim/vimfiles/ftdetect/talven.vim 644",
    "share/vim/vimfiles/syntax/talven.vim 644",
};

// Gives the nine permission bits in octal without leading zeros: read and write for the owner and
// read for the rest gives "644". Bits above them, such as set-user-ID, are dropped.
std::string mode_text(fs::perms perms) {
    auto bits = static_cast<unsigned>(perms) & 0777u;
    std::ostringstream text;
    text << std::oct << bits;
    return text.str();
}

std::vector<std::string> files_below(const fs::path& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        std::string below = entry.path().lexically_relative(prefix).string();
        // Links are tested first, because is_regular_file follows a link and would list bin/talven
        // as a plain file with its target's mode. Directories match neither branch and are left
        // out.
        if (entry.is_symlink()) {
            out.push_back(below + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            out.push_back(below + " " + mode_text(entry.status().permissions()));
        }
    }
    // The iterator's order is unspecified, so both listings are sorted to match installed_files,
    // which is written in sorted order. An entry added there must keep that order.
    std::sort(out.begin(), out.end());
    return out;
}

// The files of a package as dpkg-deb lists them, in the same form, below /usr.
std::vector<std::string> files_of_listing(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string perms, owner, size, date, time, path;
        // Extraction splits at blanks, so this works for paths without blanks, as the expected
        // ones are.
        fields >> perms >> owner >> size >> date >> time >> path;
        // Directories have to go before the prefix is cut off below: an entry such as "./" is
        // shorter than six characters, and substr(6) would throw on it.
        if (perms.empty() || perms[0] == 'd') {
            continue;
        }
        EXPECT_EQ(owner, "root/root") << line;
        EXPECT_EQ(path.rfind("./usr/", 0), 0u) << line;
        // "./usr/" is six characters, so "./usr/bin/talven" becomes "bin/talven", the form that
        // files_below gives for a prefix.
        std::string below = path.substr(6);
        if (perms[0] == 'l') {
            // A link's line goes on with an arrow and the target after the path, so the same
            // stream is read further.
            std::string arrow, target;
            fields >> arrow >> target;
            out.push_back(below + " -> " + target);
        } else {
            // Character 0 is the file type and characters 1 to 9 are the permissions, from the
            // highest bit down. "-rw-r--r--" sets bits 8, 7, 5 and 2, which is 256 + 128 + 32 + 4
            // = 420, or 644 in octal. An "s" or "t" in an execute place counts as no bit.
            auto mode = static_cast<fs::perms>(
                (perms[1] == 'r') << 8 | (perms[2] == 'w') << 7 | (perms[3] == 'x') << 6 |
                (perms[4] == 'r') << 5 | (perms[5] == 'w') << 4 | (perms[6] == 'x') << 3 |
                (perms[7] == 'r') << 2 | (perms[8] == 'w') << 1 | (perms[9] == 'x'));
            out.push_back(below + " " + mode_text(mode));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The help manager opens the installed libraries, so the fixture starts the
// window system.
class Package : public WindowTest {
protected:
    // The .deb that CPack makes of the build, in the scratch tree.
    std::string make_package() {
        RunResult pack =
            run_program({TALVEN_CPACK, "-G", "DEB", "--config",
                         TALVEN_BINARY_DIR "/CPackConfig.cmake", "-B", tree.path("deb")},
                        tree.path());
        EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
        std::string deb;
        for (const auto& entry : fs::directory_iterator(tree.path("deb"))) {
            if (entry.path().extension() == ".deb") {
                deb = entry.path().string();
            }
        }
        EXPECT_NE(deb, "") << pack.out;
        return deb;
    }

    ScratchTree tree;
};

// The installed talven finds cmd, its help library and its user's guide
// beside itself, builds without a display, and names the package's version.
TEST_F(Package, InstallPutsEveryFileInItsPlace) {
    RunResult install =
        run_program({TALVEN_CMAKE, "--install", TALVEN_BINARY_DIR, "--prefix", tree.path("prefix")},
                    tree.path());
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(files_below(tree.path("prefix")), installed_files);

    tree.write("project/build.mak", "^out { echo built by the installed talven\r\n; }\r\n");
    RunResult r =
        run_program({tree.path("prefix/bin/talven"), "-X", "build.mak"}, tree.path("project"),
                    {{"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"QT_QPA_PLATFORM", ""},
                     {"COMSPEC", ""},
                     {"HELP", ""},
                     {"OS2DRIVES", ""},
                     {"TMP", tree.path("project")},
                     {"XDG_RUNTIME_DIR", tree.path("project")},
                     {"USER_INI", tree.path("project/user.ini")}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nbuilt by the installed talven\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Cannot find Help"), std::string::npos) << r.err;
    std::string program_dir = fs::canonical(tree.path("prefix/bin/talven")).parent_path();
    EXPECT_EQ(open_installed_help(program_dir), "");

    RunResult version = run_program({tree.path("prefix/bin/talven"), "--version"}, tree.path());
    EXPECT_EQ(first_line(version.out), std::string("talven ") + talven_version);
    RunResult manual =
        run_program({"/bin/gzip", "-dc", tree.path("prefix/share/man/man1/talven.1.gz")}, "/");
    EXPECT_EQ(first_line(manual.out), std::string(".TH TALVEN 1 2026-12-22 \"Talven ") +
                                          talven_version + "\" \"User Commands\"");
    std::ifstream readme(tree.path("prefix/share/doc/talven/read.me"));
    std::string title;
    std::getline(readme, title);
    EXPECT_EQ(title, std::string("Talven V") + talven_version);
    std::ifstream changelog(TALVEN_SOURCE_DIR "/dist/debian/changelog");
    std::string entry;
    std::getline(changelog, entry);
    EXPECT_EQ(entry.rfind(std::string("talven (") + talven_version + ") ", 0), 0u)
        << "the change log's newest entry is the package's version: " << entry;
}

TEST_F(Package, DebianPackageHoldsTheInstalledFiles) {
    if (!host_has("dpkg-deb")) {
        GTEST_SKIP() << "dpkg-deb is not installed";
    }
    std::string deb = make_package();
    ASSERT_NE(deb, "");
    EXPECT_EQ(fs::path(deb).filename().string(),
              std::string("talven_") + talven_version + "_amd64.deb");

    RunResult listing = run_program({"/usr/bin/dpkg-deb", "--contents", deb}, tree.path());
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(files_of_listing(listing.out), installed_files);

    RunResult fields = run_program(
        {"/usr/bin/dpkg-deb", "--field", deb, "Package", "Version", "Section", "Depends"},
        tree.path());
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: talven\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find(std::string("Version: ") + talven_version + "\n"), std::string::npos)
        << fields.out;
    EXPECT_NE(fields.out.find("Section: devel\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("libqt6widgets6"), std::string::npos)
        << "the package depends on the libraries talven needs: " << fields.out;
    RunResult recommends = run_program({"/usr/bin/dpkg-deb", "--field", deb, "Recommends"}, "/");
    EXPECT_EQ(recommends.out, "gcc | c-compiler, xdg-utils\n")
        << "the example needs cc, the default editor xdg-open";
}

// The window library is talven's alone: no maintainer scripts, so dpkg -r
// leaves nothing behind (a package with a postrm stays as "rc"), and lintian
// finds no error. A database of the test's own stands in for the system's.
TEST_F(Package, RemovingThePackageLeavesNothingAndLintianFindsNoError) {
    if (!host_has("dpkg-deb") || !host_has("dpkg")) {
        GTEST_SKIP() << "dpkg is not installed";
    }
    std::string deb = make_package();
    ASSERT_NE(deb, "");
    RunResult control = run_program({"/usr/bin/dpkg-deb", "--info", deb}, "/");
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
        EXPECT_EQ(control.out.find(std::string(" ") + script + " "), std::string::npos)
            << script << " in\n"
            << control.out;
    }

    for (const char* below : {"admin/info", "admin/updates", "admin/triggers", "root"}) {
        tree.make_dir(below);
    }
    tree.write("admin/status", "");
    tree.write("admin/available", "");
    auto dpkg = [&](const std::vector<std::string>& action) {
        std::vector<std::string> argv = {"/usr/bin/dpkg",
                                         "--admindir=" + tree.path("admin"),
                                         "--instdir=" + tree.path("root"),
                                         "--force-not-root",
                                         "--force-script-chrootless",
                                         "--force-depends",
                                         "--log=/dev/null"};
        argv.insert(argv.end(), action.begin(), action.end());
        // dpkg wants ldconfig and start-stop-daemon on PATH, whoever runs it.
        return run_program(argv, tree.path(), {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    };
    RunResult install = dpkg({"-i", deb});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(fs::exists(tree.path("root/usr/bin/talven")));
    RunResult remove = dpkg({"-r", "talven"});
    ASSERT_EQ(remove.status, 0) << remove.out << remove.err;
    RunResult state = run_program({"/usr/bin/dpkg-query", "--admindir=" + tree.path("admin"), "-W",
                                   "-f=${db:Status-Abbrev}", "talven"},
                                  tree.path());
    EXPECT_EQ(state.out, "") << "dpkg -r leaves the package as " << state.out;
    EXPECT_EQ(files_below(tree.path("root")), std::vector<std::string>{});

    if (!host_has("lintian")) {
        GTEST_SKIP() << "lintian is not installed";
    }
    RunResult lint = run_program({"/usr/bin/lintian", deb}, tree.path());
    std::istringstream lines(lint.out);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_EQ(line.find("maintscript"), std::string::npos) << line;
    }
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of a manual page's section, up to the next .SH.
std::string manual_section(const std::string& page, const std::string& name) {
    size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) {
        return "";
    }
    start += name.size() + 5;
    return page.substr(start, page.find("\n.SH ", start) - start);
}

// Each section keyword of the language has an entry with an example that
// uses it, and the window's keys are listed.
TEST(ManualPage, ListsTheLanguageWithExamplesAndTheKeys) {
    std::string page = text_of(TALVEN_BINARY_DIR "/package/talven.1");
    std::string language = manual_section(page, "LANGUAGE");
    ASSERT_NE(language, "") << page;
    std::set<SectionKind> kinds;
    std::istringstream lines(language);
    std::string line;
    std::string keyword;
    std::string entry;
    auto finish_entry = [&] {
        if (!keyword.empty()) {
            size_t example = entry.find(".EX\n");
            EXPECT_NE(example, std::string::npos) << keyword << " has no example";
            if (example != std::string::npos) {
                EXPECT_NE(entry.find(keyword, example), std::string::npos)
                    << keyword << "'s example does not use it:\n"
                    << entry;
            }
        }
        keyword.clear();
        entry.clear();
    };
    while (std::getline(lines, line)) {
        if (line.rfind(".B ^", 0) == 0) {
            finish_entry();
            keyword = line.substr(3);
            SectionKind kind = classify_section(keyword.c_str());
            EXPECT_NE(kind, unknown_section) << keyword;
            kinds.insert(kind);
        } else if (line == ".PP") {
            finish_entry();
        } else {
            entry += line + "\n";
        }
    }
    finish_entry();
    EXPECT_EQ(kinds.size(), static_cast<size_t>(projectroot_section))
        << "every section keyword has an entry";

    std::string keys = manual_section(page, "KEYS");
    for (const char* key : {"Alt+T", "Alt+M", "Alt+L", "ESC", "F4", "Ctrl+F", "F10", "F1"}) {
        EXPECT_NE(keys.find(key), std::string::npos) << key << " is missing from KEYS:\n" << keys;
    }
    EXPECT_NE(manual_section(page, "NOTES").find("Without a display"), std::string::npos);
}

TEST_F(Package, DesktopEntryIsValid) {
    if (!host_has("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    // Checks the entry in the source tree, so nothing has to be installed first.
    RunResult check = run_program(
        {"/usr/bin/desktop-file-validate", TALVEN_SOURCE_DIR "/dist/talven.desktop"}, "/");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
