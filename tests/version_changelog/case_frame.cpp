#include "version_changelog/case_frame.h"

#include "caserun/check.h"

namespace version_changelog {

CaseFrame::CaseFrame(std::optional<std::string_view> override_version)
    : lock_(ENV_LOCK.take()),
      sandbox_(caserun::require_ok(caserun::TempDir::create("version_changelog-"))),
      guard_(sandbox_.path(), sandbox_.path(), override_version) {}

}  // namespace version_changelog
