// Test-only side of the firmware upgrade (bkup_swupgrade.h): the stored image
// class, so the image path (which no scan offers) can be run.
#pragma once

// Sets the class the next swupgrade_install acts on.
void swupgrade_set_image_class(int cls);
int swupgrade_image_class();
