// Test side of the web-server bridge.
#pragma once

// 1 while a web request that changed the clock is marked.
int webs_time_change_marked();
