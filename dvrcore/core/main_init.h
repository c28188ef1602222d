// Start-up of the recorder's main program.
#pragma once

// Brings the program up and runs the controller for the rest of its life.
int dvrcore_main();
