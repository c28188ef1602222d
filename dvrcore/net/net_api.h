// Network services (temporary minimal declarations until they land).
#pragma once

// The web server's administrator password (zeroed 100-byte buffer; empty
// when the user file is missing) and its rewrite.
int get_web_password_from_file(char* out);
int save_web_password_to_file(const char* password);
