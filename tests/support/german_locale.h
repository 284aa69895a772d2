#pragma once
// Switches the process's numeric locale to a German one (decimal comma) for the lifetime of
// the object, as a host process may do. scripts/test builds de_DE.UTF-8.

#include <clocale>
#include <string>

namespace vorlex::test {

class GermanNumericLocale {
 public:
  GermanNumericLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = current != nullptr ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  ~GermanNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  GermanNumericLocale(const GermanNumericLocale&) = delete;
  GermanNumericLocale& operator=(const GermanNumericLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace vorlex::test
