#!/usr/bin/env bash
# The design tests check number formatting under a German numeric locale (decimal comma),
# as a host process may set one. Builds de_DE.UTF-8 once when it is missing.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "setup: locale de_DE.UTF-8 present"
  exit 0
fi
"$(dirname "$0")/../../as-root" "building the locale de_DE.UTF-8" \
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
echo "setup: built locale de_DE.UTF-8"
