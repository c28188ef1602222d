/*
 * One static configuration record, zeroed at start, with getters returning pointers to it and
 * three of its sections.
 */
#include "main_sysconf.h"

namespace {
sysconf_record s_conf;  // zero until load_sysconf fills it
}

sysconf_record* getconf_ptr() { return &s_conf; }
system_conf* getconf_system_ptr() { return &s_conf.m_system; }
monitoring_conf* getconf_monitoring_ptr() { return &s_conf.m_monitoring; }
record_conf* getconf_record_ptr() { return &s_conf.m_record; }
