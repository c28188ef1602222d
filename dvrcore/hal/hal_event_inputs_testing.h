// Test hooks of the event input readers.
#pragma once

// Back to the start state: fans reported good, no status read yet, no
// failure counted, the check mask 4.
void fan_filter_reset();
