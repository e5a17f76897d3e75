// SPDX-License-Identifier: MIT
// examples/enigma/tolven_verdict.js run by node, as ENiGMA½ runs a `next:`
// method, on stand-ins for the three ENiGMA½ modules it uses: which result
// files it takes, and what it does to the user for each.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>

#include <nlohmann/json.hpp>
#include <string>

#include "testing/node_fixture.h"
#include "testing/program_run.h"

namespace {

const char* const nodeProgram = "/usr/bin/node";

// ENiGMA½'s root as the method finds it (the directory of the main
// script): core/ with stand-ins that record what the method asked for.
const char* const fakeUserGroup = R"(
exports.addUserToGroup = (id, group, cb) => { global.did.push('group ' + id + ' ' + group); cb(null); };
)";
const char* const fakeSystemMethods = R"(
exports.logoff = (menu, form, extra, cb) => { global.did.push('logoff'); cb(null); };
)";
const char* const fakeUserProperties = R"(
exports.LastLoginTs = 'last_login_timestamp';
)";

// The main script: one call of afterDoor for user 2 on node 1, logged in
// 60 s ago; prints what the method did and whether the file is still there.
const char* const mainScript = R"(
const fs = require('fs');
global.did = [];
const settings = JSON.parse(process.argv[2]);
const user = {
  userId: 2, groups: ['users'], properties: {},
  getProperty: name => new Date(Date.now() - 60000).toISOString(),
  persistProperty(name, value, cb) { global.did.push('property ' + name + ' ' + value); cb(null); },
};
const log = { warn() {}, info() {} };
const menu = {
  client: { node: 1, user, log },
  menuConfig: { config: { tolven: settings } },
  prevMenu(cb) { global.did.push('menu'); cb(null); },
};
require(process.argv[3]).afterDoor(menu, {}, {}, () => {
  console.log(JSON.stringify({ did: global.did, groups: user.groups,
                               left: fs.existsSync(settings.result.replace('{node}', '1').replace('{userId}', '2')) }));
});
)";

std::string isoSecondsAgo(int seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TEST(EnigmaModule, AppliesOnlyThisCallsVerdict) {
  if (access(nodeProgram, X_OK) != 0) {
    GTEST_SKIP() << nodeProgram << " is not installed (Debian package nodejs)";
  }
  const std::string module =
      std::string(TOLVEN_SOURCE_DIR) + "/examples/enigma/tolven_verdict.js";
  const struct {
    const char* name;
    const char* outcome;
    bool hangUp;
    int userNumber;
    int startedAgo;  // seconds
    int endedAgo;
    const char* did;  // what the method did, in order
  } cases[] = {
      {"restricted", "restricted", false, 2, 5, 1,
       R"(["group 2 tolven-restricted","menu"])"},
      {"bad name", "bad-name", false, 2, 5, 1,
       R"(["group 2 tolven-restricted","menu"])"},
      {"confirmed", "updated", false, 2, 5, 1,
       R"(["property tolven_phone 555-123-4567","menu"])"},
      {"withheld", "private", true, 2, 5, 1, R"(["logoff"])"},
      {"match", "match", false, 2, 5, 1, R"(["menu"])"},
      {"another user's", "restricted", false, 3, 5, 1, R"(["menu"])"},
      {"before this log-on", "restricted", true, 2, 600, 1, R"(["menu"])"},
      {"an earlier door run", "restricted", true, 2, 50, 40, R"(["menu"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory root;
    root.write("core/user_group.js", fakeUserGroup);
    root.write("core/system_menu_method.js", fakeSystemMethods);
    root.write("core/user_property.js", fakeUserProperties);
    root.write("main.js", mainScript);
    const nlohmann::json result = {
        {"format", 1},
        {"outcome", c.outcome},
        {"hangup", c.hangUp},
        {"exit_code", 0},
        {"node", 1},
        {"user", {{"name", "Mary Jones"}, {"number", c.userNumber}}},
        {"number", "555-123-4567"},
        {"started", isoSecondsAgo(c.startedAgo)},
        {"time", isoSecondsAgo(c.endedAgo)},
    };
    root.write("result-1-2.json", result.dump());
    const nlohmann::json settings = {
        {"result", root.path + "/result-{node}-{userId}.json"},
        {"maxAgeSeconds", 30}};
    const ProgramRun run = runProgram(
        nodeProgram, {root.path + "/main.js", settings.dump(), module});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << run.out << run.err;
    EXPECT_EQ(out["did"], nlohmann::json::parse(c.did));
    // Groups are only ever added.
    EXPECT_EQ(out["groups"][0], "users");
    // Read once, whatever it said.
    EXPECT_EQ(out["left"], false);
  }
}

}  // namespace
