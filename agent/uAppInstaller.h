// Installing a release folder: the checks of the source and the target and
// the copy that puts the new installation in place of the old one.
//
// A release folder holds the marker file "brelvo-release" at its root and
// the programs in its folder "bin" (`BrelvoAgent` beside `Brelvo`, where the
// application finds its pictures in "../Resources"); everything else in it
// is installed as it lies. The target gets the whole folder except the
// marker, so an installation is never taken for a release.
//
// The copy goes into a new folder beside the target, whose programs get mode
// 0755, and only then takes the target's place by one rename; the old
// installation is removed after that. A failure before the rename leaves the
// old installation as it was and removes the half-made copy.
//
// The same steps serve the agent itself and the administrator helper, which
// runs them as root for a target the user cannot write.
//
// Threading: no shared state; any thread.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace agent {

constexpr const char* ReleaseMarkerName = "brelvo-release";
constexpr const char* AgentExeName = "BrelvoAgent";
constexpr const char* AppExeName = "Brelvo";
constexpr const char* ProgramsFolderName = "bin";
// The administrator helper, beside the agent.
constexpr const char* InstallHelperName = "BrelvoInstallHelper";

class TInstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the folder is a release folder's root (it holds the marker).
bool IsReleaseRoot(const std::string& folder);

// Raises TInstallError unless `source` is an absolute, normalised path of a
// release folder whose programs folder holds both programs as plain files.
void CheckRelease(const std::string& source);

// Raises TInstallError unless `target` may receive the installation: an
// absolute, normalised path other than "/", outside the source and not
// holding it, that is missing, an empty folder, or an earlier installation
// (its programs folder holds the agent). So a mistaken setting can never
// replace a folder of other things.
void CheckTarget(const std::string& target, const std::string& source);

// Checks both, copies `source` over `target` as described above and writes
// its steps to `out`. Raises TInstallError (or std::filesystem's error) when
// it fails; the old installation is then as it was.
void InstallRelease(const std::string& source, const std::string& target, std::ostream& out);

}  // namespace agent
