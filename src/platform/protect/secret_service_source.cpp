/*
 * Keeps the seal key in the desktop's Secret Service through libsecret, as base64 text in an item
 * matched by one schema attribute. find searches without unlocking and takes the first item whose
 * secret decodes to a valid key. store_new stores only into an unlocked default collection. Both
 * connect to the service on each call, and every failure becomes a text led by "secret service:".
 */
#include <libsecret/secret.h>

#include "platform/glib/glib_ptr.h"
#include "platform/protect/base64.h"
#include "platform/protect/key_source.h"

namespace velto::platform::protect {

namespace {

using glib::ErrorPtr;
using glib::ObjectPtr;
using glib::out_ptr;

// Items match by schema name and the single "application" attribute. The entry with a null name
// ends the attribute list.
const SecretSchema kSchema = {
    "app.karnu.velto.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

constexpr const char* kApplication = "app.karnu.velto";

// Appends the GError's message when one was set, after the given step name.
std::string error_text(const ErrorPtr& e, const char* what) {
  std::string out = std::string("secret service: ") + what;
  if (e) {
    out += ": ";
    out += e->message;
  }
  return out;
}

// Owns the attribute table for one call and drops its reference when the scope ends.
struct Attributes {
  GHashTable* table = secret_attributes_build(&kSchema, "application", kApplication, nullptr);
  ~Attributes() { g_hash_table_unref(table); }
};

class SecretServiceSource : public KeySource {
 public:
  std::string name() const override { return "secret service"; }

  Result<std::optional<SealKey>> find() override {
    ErrorPtr e;
    const ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, out_ptr(e)));
    if (!service) return err(error_text(e, "not available"));
    Attributes attrs;
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked rather than prompting.
    GList* items = secret_service_search_sync(service.get(), &kSchema, attrs.table, SECRET_SEARCH_LOAD_SECRETS, nullptr,
                                              out_ptr(e));
    // A failed search is an error, not "no key", so protect passes on to the next source instead
    // of storing a key here.
    if (e) return err(error_text(e, "search failed"));
    std::optional<SealKey> found;
    bool locked = false;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      // Secrets are loaded only for unlocked items. An item with no secret loaded only marks the
      // lookup as locked when the item reports itself locked.
      SecretValue* value = secret_item_get_secret(item);
      if (!value) {
        locked = locked || secret_item_get_locked(item);
        continue;
      }
      gsize len = 0;
      const gchar* text = secret_value_get(value, &len);
      // Items whose text is not strict base64 or not exactly 32 bytes are skipped rather than
      // failing the lookup.
      auto bytes = base64_decode(std::string_view(text, len));
      secret_value_unref(value);
      if (!bytes) continue;
      if (auto key = SealKey::from_bytes(*bytes)) {
        found = *key;
        break;
      }
    }
    g_list_free_full(items, g_object_unref);
    // A locked item matters only when no usable key was found. It turns "none" into an error, so
    // protect moves to the next source instead of storing a second key beside the locked one.
    if (!found && locked) return err("secret service: the key's collection is locked");
    return found;
  }

  Result<SealKey> store_new(const SealKey& key) override {
    ErrorPtr e;
    const ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, out_ptr(e)));
    if (!service) return err(error_text(e, "not available"));
    // Storing into a locked collection would ask the user for its password.
    const ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service.get(), "default", SECRET_COLLECTION_NONE, nullptr, out_ptr(e)));
    if (!collection) return err(error_text(e, "no default collection"));
    // Checked before storing, because storing into a locked collection would ask the user for a
    // password.
    if (secret_collection_get_locked(collection.get())) return err("secret service: the default collection is locked");
    // The key is kept as base64 text with the content type text/plain.
    const std::string text = base64_encode(key.bytes());
    SecretValue* value = secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain");
    Attributes attrs;
    // Stores into the default collection whose lock state was checked above. An item matching the
    // same attribute is looked up by find on the next call.
    const gboolean stored = secret_service_store_sync(service.get(), &kSchema, attrs.table, SECRET_COLLECTION_DEFAULT,
                                                      "Velto data protection key", value, nullptr, out_ptr(e));
    secret_value_unref(value);
    if (!stored) return err(error_text(e, "store failed"));
    return key;
  }
};

}  // namespace

std::unique_ptr<KeySource> secret_service_key_source() { return std::make_unique<SecretServiceSource>(); }

}  // namespace velto::platform::protect
