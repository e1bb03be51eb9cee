/*
 * Defines the deleters' bodies: a GObject drops a reference via g_object_unref, and strings,
 * errors, byte buffers, variants and main loops each go to their own release function.
 */
#include "platform/glib/glib_ptr.h"

#include <glib-object.h>

namespace velto::platform::glib {

void ObjectUnref::operator()(void* object) const { g_object_unref(object); }

void Release::operator()(char* text) const { g_free(text); }
void Release::operator()(GError* error) const { g_error_free(error); }
void Release::operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
void Release::operator()(GVariant* value) const { g_variant_unref(value); }
void Release::operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }

}  // namespace velto::platform::glib
