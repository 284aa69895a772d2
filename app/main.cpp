// The standalone program Vorlex.
#include "app/standalone_main.h"

int main(int argc, char** argv) {
  return vorlex::RunStandalone(argc, argv);
}
