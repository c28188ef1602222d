#include "main_sysconf.h"

namespace {
sysconf_record s_conf;
}  // namespace

sysconf_record* getconf_ptr() { return &s_conf; }
system_conf* getconf_system_ptr() { return &s_conf.m_system; }
camera_conf* getconf_camera_ptr() { return &s_conf.m_camera; }
monitoring_conf* getconf_monitoring_ptr() { return &s_conf.m_monitoring; }
event_conf* getconf_event_ptr() { return &s_conf.m_event; }
live_order_conf* getconf_live_order_ptr() { return &s_conf.m_live_order; }
