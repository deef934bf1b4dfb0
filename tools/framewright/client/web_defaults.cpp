/*
 * Returns SmoothFactor = 0, then Quality = quality, as statements built without parsing.
 */
#include "web_defaults.h"

namespace fw::command {

std::vector<Statement> WebDefaultStatements(int quality) {
  return {AssignStatement("SmoothFactor", IntegerValue(0)),
          AssignStatement("Quality", IntegerValue(quality))};
}

}  // namespace fw::command
