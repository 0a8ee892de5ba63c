// Keeping choice indices read from a damaged or foreign parameter file inside
// their items' ranges: an index outside 0..n-1 takes the item's default choice.
#pragma once

namespace kombu::settings {

void boundCommChoices();
void boundFeatureChoices();

}  // namespace kombu::settings
