#pragma once
// The product's own settings: the maker's web site and contact address the VST3 factory
// publishes, the update service's host, the product web site the update notice links to,
// and the author written into every design the plug-in saves. This is the one place that
// gives them their values; a build may override each with the CMake cache variable of the
// same name (VORLEX_UPDATE_SERVICE_HOST and so on). An empty update host means no update
// check at all.

#include <string>

#include "common/product_version.h"

namespace vorlex {

struct ProductSettings {
  std::string vendorURL;
  std::string vendorEmail;
  std::string updateServiceHost;
  std::string productWebsiteURL;
  std::string designAuthorName;
};

const ProductSettings& GetProductSettings();

// The system's version text and the kit's version number of the same version.
using common::kProductVersion;
using common::ProductVersionString;

}  // namespace vorlex
