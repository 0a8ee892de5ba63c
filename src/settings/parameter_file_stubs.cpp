// Placeholder definitions so the tree links while this part is built.
#include "settings/settings.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::settings {

void settingsToCommChoices() {}
void commChoicesToSettings() {}
void settingsToFeatureChoices() {}
void featureChoicesToSettings() {}
void loadParameterFile(const char* programPath) {}
void saveParameterFile() {}
void resetState() {}

}  // namespace kombu::settings
