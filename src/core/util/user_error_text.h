// The one way a failure becomes screen text: a sentence for the user, never a
// class name or a library's message. The technical text goes to the log (a
// breadcrumb) as the sentence is made. Screens put their own words for what
// the user tried in front of it ("Sync failed: "). The sentence is in its
// display form (core/util/display_text.h): a server's message is someone
// else's text.
#pragma once

#include <QString>

#include <exception>

QString userErrorText(std::exception_ptr p);
QString userErrorText(const std::exception &e);
