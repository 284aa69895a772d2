/*
 * Each setting has a fallback macro that applies only when the build has not defined it, and the
 * accessor gathers them into one constant object.
 */
#include "plugin/product_settings.h"

namespace vorlex {

#ifndef VORLEX_VENDOR_URL
#define VORLEX_VENDOR_URL "https://vorlex.tarnwell.example"
#endif
#ifndef VORLEX_VENDOR_EMAIL
#define VORLEX_VENDOR_EMAIL "support@tarnwell.example"
#endif
#ifndef VORLEX_UPDATE_SERVICE_HOST
#define VORLEX_UPDATE_SERVICE_HOST ""
#endif
#ifndef VORLEX_PRODUCT_WEBSITE_URL
#define VORLEX_PRODUCT_WEBSITE_URL "https://vorlex.tarnwell.example"
#endif
#ifndef VORLEX_DESIGN_AUTHOR_NAME
#define VORLEX_DESIGN_AUTHOR_NAME "Tarnwell"
#endif

const ProductSettings& GetProductSettings() {
  // Built on the first call, which C++ makes thread-safe for a local static; later calls return
  // the same object.
  static const ProductSettings settings{VORLEX_VENDOR_URL, VORLEX_VENDOR_EMAIL,
                                        VORLEX_UPDATE_SERVICE_HOST, VORLEX_PRODUCT_WEBSITE_URL,
                                        VORLEX_DESIGN_AUTHOR_NAME};
  return settings;
}

}  // namespace vorlex
