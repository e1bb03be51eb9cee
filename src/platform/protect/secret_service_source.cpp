#include <libsecret/secret.h>

#include "platform/protect/base64.h"
#include "platform/protect/key_source.h"

namespace velto::platform::protect {

namespace {

const SecretSchema kSchema = {
    "app.karnu.velto.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

constexpr const char* kApplication = "app.karnu.velto";

std::string take_message(GError* e, const char* what) {
  std::string out = std::string("secret service: ") + what;
  if (e) {
    out += ": ";
    out += e->message;
    g_error_free(e);
  }
  return out;
}

struct Attributes {
  GHashTable* table = secret_attributes_build(&kSchema, "application", kApplication, nullptr);
  ~Attributes() { g_hash_table_unref(table); }
};

class SecretServiceSource : public KeySource {
 public:
  std::string name() const override { return "secret service"; }

  Result<std::optional<SealKey>> find() override {
    GError* e = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
    if (!service) return err(take_message(e, "not available"));
    Attributes attrs;
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked rather than prompting.
    GList* items = secret_service_search_sync(service, &kSchema, attrs.table, SECRET_SEARCH_LOAD_SECRETS, nullptr, &e);
    g_object_unref(service);
    if (e) return err(take_message(e, "search failed"));
    std::optional<SealKey> found;
    bool locked = false;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      SecretValue* value = secret_item_get_secret(item);
      if (!value) {
        locked = locked || secret_item_get_locked(item);
        continue;
      }
      gsize len = 0;
      const gchar* text = secret_value_get(value, &len);
      auto bytes = base64_decode(std::string_view(text, len));
      secret_value_unref(value);
      if (!bytes) continue;
      if (auto key = SealKey::from_bytes(*bytes)) {
        found = *key;
        break;
      }
    }
    g_list_free_full(items, g_object_unref);
    if (!found && locked) return err("secret service: the key's collection is locked");
    return found;
  }

  Result<SealKey> store_new(const SealKey& key) override {
    GError* e = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
    if (!service) return err(take_message(e, "not available"));
    // Storing into a locked collection would ask the user for its password.
    SecretCollection* collection = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &e);
    if (!collection) {
      g_object_unref(service);
      return err(take_message(e, "no default collection"));
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) {
      g_object_unref(service);
      return err("secret service: the default collection is locked");
    }
    const std::string text = base64_encode(key.bytes());
    SecretValue* value = secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain");
    Attributes attrs;
    const gboolean stored = secret_service_store_sync(service, &kSchema, attrs.table, SECRET_COLLECTION_DEFAULT,
                                                      "Velto data protection key", value, nullptr, &e);
    secret_value_unref(value);
    g_object_unref(service);
    if (!stored) return err(take_message(e, "store failed"));
    return key;
  }
};

}  // namespace

std::unique_ptr<KeySource> secret_service_key_source() { return std::make_unique<SecretServiceSource>(); }

}  // namespace velto::platform::protect
