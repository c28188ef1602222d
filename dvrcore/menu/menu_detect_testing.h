// Test access to the detection setup screens.
#pragma once

// The page shown (0 cameras 1-8, 1 cameras 9-16) of the motion or the video
// loss screen.
int detect_page(bool motion);
// The Area column was filled down since the motion screen opened.
bool motion_area_changed();
