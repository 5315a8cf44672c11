/*
 * Reads, stores and removes the application's secrets through libsecret's asynchronous calls. Each
 * operation puts its completion callback into a heap object and hands it to GLib as user data; the
 * matching finish function takes that object back, collects the result and reports it. GLib
 * delivers these results from its main context, so startPump() drives that context with a timer
 * when Qt's event loop does not. The shared count of calls in flight tells the pump when it can
 * stop.
 */
#include "foundation/storage/secret_vault/libsecret_backend.h"

// GLib's headers use "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// Stored with every item and part of every search, so a new value would hide the items already
// stored.
constexpr char kAppAttribute[] = "ravlen_terminal";

const SecretSchema *schema()
{
    // Static, so it outlives the asynchronous calls that use it. The null name ends the attribute
    // list.
    static const SecretSchema s = {"com.ravlen.Terminal.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::optional<SecretStoreError> takeError(GError *error)
{
    if (!error)
        return std::nullopt;
    // Domain and code are read before the error is freed; this function takes ownership of it.
    SecretStoreError result = LibsecretBackend::errorFrom(error->domain, error->code);
    g_error_free(error);
    return result;
}

// Calls in flight; while Qt's event loop does not run GLib's context, the pump runs it.
int g_pending = 0;

struct ReadCall {
    NativeSecretBackend::ReadDone done;
};
struct ChangeCall {
    NativeSecretBackend::ChangeDone done;
};

void onSearched(GObject *, GAsyncResult *result, gpointer data)
{
    --g_pending;
    // Takes back the object allocated in readAll(), so it is freed on return, after done has run.
    std::unique_ptr<ReadCall> call(static_cast<ReadCall *>(data));
    GError *error = nullptr;
    // On failure the list is null, the loop does not run and done gets no items together with the
    // error.
    GList *found = secret_service_search_finish(nullptr, result, &error);
    NativeSecretBackend::Items items;
    for (GList *node = found; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *key = static_cast<const char *>(g_hash_table_lookup(attributes, "key"));
        SecretValue *value = secret_item_get_secret(item);
        // An item without a key attribute or without a loaded secret, as when it stays locked, is
        // left out and raises no error.
        if (key && value) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            items.insert(QString::fromUtf8(key), QString::fromUtf8(bytes, qsizetype(length)));
        }
        if (value)
            secret_value_unref(value);
        // The key text belongs to this table, so the table is released only after the key has been
        // copied into a QString.
        g_hash_table_unref(attributes);
    }
    // The finish call hands over both the list and a reference to each item, so both are released.
    g_list_free_full(found, g_object_unref);
    call->done(std::move(items), takeError(error));
}

void onStored(GObject *, GAsyncResult *result, gpointer data)
{
    --g_pending;
    std::unique_ptr<ChangeCall> call(static_cast<ChangeCall *>(data));
    GError *error = nullptr;
    secret_password_store_finish(result, &error);
    call->done(takeError(error));
}

void onCleared(GObject *, GAsyncResult *result, gpointer data)
{
    --g_pending;
    std::unique_ptr<ChangeCall> call(static_cast<ChangeCall *>(data));
    GError *error = nullptr;
    // False without an error means there was nothing to remove, which is what was asked.
    secret_password_clear_finish(result, &error);
    call->done(takeError(error));
}

} // namespace

LibsecretBackend::LibsecretBackend() = default;
LibsecretBackend::~LibsecretBackend() = default;

SecretStoreError LibsecretBackend::errorFrom(quint32 domain, int code)
{
    // The domain is compared along with the code because GLib error numbers repeat between
    // domains. These cases mean that no secret service is on the bus or that the operation is not
    // supported, so they are told apart from a failure of a working store.
    if ((domain == G_DBUS_ERROR
         && (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        || (domain == G_IO_ERROR && code == G_IO_ERROR_NOT_SUPPORTED))
        return {SecretStoreError::Kind::unsupported, {}};
    return {SecretStoreError::Kind::platform, QString::number(code)};
}

void LibsecretBackend::readAll(ReadDone done)
{
    // Made without free functions, since the strings put in are constants.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("app"), const_cast<char *>(kAppAttribute));
    ++g_pending;
    // The flags ask for every match instead of the first, try to unlock locked items, which may
    // prompt the user, and load the secrets along, so onSearched() can read them without another
    // call.
    secret_service_search(nullptr, schema(), attributes,
                          SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                          nullptr, onSearched, new ReadCall{std::move(done)});
    g_hash_table_unref(attributes);
    startPump();
}

void LibsecretBackend::write(const QString &key, const QString &value, ChangeDone done)
{
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    const QByteArray label = "Ravlen terminal: " + keyBytes;
    ++g_pending;
    // An item with the same attributes is updated, so writing a key twice leaves one item. The
    // attributes are name and value pairs ended by a null.
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), valueBytes.constData(), nullptr,
                          onStored, new ChangeCall{std::move(done)}, "app", kAppAttribute, "key",
                          keyBytes.constData(), nullptr);
    startPump();
}

void LibsecretBackend::remove(const QString &key, ChangeDone done)
{
    const QByteArray keyBytes = key.toUtf8();
    ++g_pending;
    // Matches on both attributes, so the application's other keys stay.
    secret_password_clear(schema(), nullptr, onCleared, new ChangeCall{std::move(done)}, "app", kAppAttribute,
                          "key", keyBytes.constData(), nullptr);
    startPump();
}

void LibsecretBackend::startPump()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Qt's GLib dispatcher already runs the default context, and without a dispatcher a QTimer
    // could not fire.
    if (!dispatcher || dispatcher->inherits("QEventDispatcherGlib"))
        return;
    if (!_pump) {
        _pump = std::make_unique<QTimer>();
        _pump->setInterval(10);
        QObject::connect(_pump.get(), &QTimer::timeout, _pump.get(), [this] {
            // FALSE means do not block: the loop handles what is ready and then returns to Qt.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            // Tested after the loop, because a done callback run inside it may have started
            // another call and raised the count.
            if (g_pending <= 0)
                _pump->stop();
        });
    }
    if (!_pump->isActive())
        _pump->start();
}

std::unique_ptr<NativeSecretBackend> NativeSecretBackend::create()
{
    // Defining the base class's factory here makes this the backend of any program that links this
    // source.
    return std::make_unique<LibsecretBackend>();
}
