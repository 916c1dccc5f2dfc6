/*
 * Converts the records of a remark run to JSON and back. Each toJson has a fromJson that reads the
 * same keys, so a key must be changed in both. The helpers at the top separate required from
 * optional values: a required one that is missing or malformed raises JsonDecodeError, an optional
 * one is kept as an empty optional. When an error passes through a nested record or list, the
 * enclosing key is put in front of its path, so the final error tells where in the document it
 * arose.
 */
#include "sellercenter/MerchantRemarkRunRecords.h"

#include "models/JsonReaders.h"

#include <QJsonArray>

using namespace JsonReaders;

namespace {
// Indexed by the enum's numeric value, so the order here must match MerchantRemarkExecutionStage
// exactly; a stage inserted in only one of the two shifts the names after it.
const char *const kStageNames[] = {"preparing", "loadingData", "waitingForWorkbench", "executing", "finished", "failed", "cancelled"};

// Treats a null like a missing key. The check comes before the dereference because optionalInteger
// returns an optional, which may not be dereferenced when empty.
qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key) || object.value(key).isNull())
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key, QStringLiteral("No value associated with key \"%1\".").arg(key));
    return *optionalInteger(object, key);
}

// Only a missing key is refused here; a null is passed on for the caller's decoder to judge.
QJsonValue requiredValue(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key))
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key, QStringLiteral("No value associated with key \"%1\".").arg(key));
    return object.value(key);
}

// Decodes a nested record that must be present. A failure inside "summary" gets that key put in
// front of its path.
template <typename T>
T underKeyRecord(const QJsonObject &object, const QString &key, T (*decode)(const QJsonValue &))
{
    const QJsonValue value = requiredValue(object, key);
    try {
        return decode(value);
    } catch (JsonDecodeError &error) {
        // The error is caught by reference and rethrown with a bare throw, so the added key stays
        // on the same exception object.
        error.prependKey(key);
        throw;
    }
}

// An unknown platform name is an error and not replaced by a default, so a record is never
// attributed to the wrong platform.
OrderRemarkPlatform requiredPlatform(const QJsonObject &object, const QString &key)
{
    const QString raw = requiredString(object, key);
    const auto platform = OrderRemarkPlatforms::fromString(raw);
    if (!platform) {
        JsonDecodeError error(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("OrderRemarkPlatform"),
                              QStringLiteral("Cannot initialize OrderRemarkPlatform from invalid String value"));
        error.prependKey(key);
        throw error;
    }
    return *platform;
}

// Reads an array of field names in order, keeping duplicates. One bad element rejects the whole
// list.
QList<RemarkField> requiredFields(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredValue(object, key);
    if (!value.isArray()) {
        JsonDecodeError error = JsonDecodeError::typeMismatch(QStringLiteral("Array"));
        error.prependKey(key);
        throw error;
    }
    QList<RemarkField> fields;
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        // An element that is not a string takes the same path as an unknown name, so both end as
        // dataCorrupted.
        const auto field = array[i].isString() ? RemarkFields::fromString(array[i].toString()) : std::nullopt;
        if (!field) {
            JsonDecodeError error(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("RemarkField"),
                                  QStringLiteral("Cannot initialize RemarkField from invalid value"));
            // Each call adds to the front, so the inner index goes first and the key second: a bad
            // third element of "fields" gives the path fields, then 2.
            error.prependIndex(i);
            error.prependKey(key);
            throw error;
        }
        fields << *field;
    }
    return fields;
}

// Like underKeyRecord, but for an array whose elements are decoded one by one with the given
// function.
template <typename T>
QList<T> requiredList(const QJsonObject &object, const QString &key, T (*decode)(const QJsonValue &))
{
    const QJsonValue value = requiredValue(object, key);
    try {
        return decodeArray<T>(value, decode);
    } catch (JsonDecodeError &error) {
        error.prependKey(key);
        throw;
    }
}

// Fields are written by name, not by enum number, so reordering RemarkField does not change what
// stored records mean.
QJsonArray fieldsJson(const QList<RemarkField> &fields)
{
    QJsonArray array;
    for (const RemarkField field : fields)
        array.append(RemarkFields::toString(field));
    return array;
}

// Works for any element type with a toJson. An empty list gives an empty array, not a missing key,
// which requiredList would refuse.
template <typename T>
QJsonArray listJson(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}
} // namespace

namespace MerchantRemarkExecutionStages {
// The cast is not range-checked, so the stage must be one of the declared values; executing, for
// example, is 3 and gives "executing".
QString toString(MerchantRemarkExecutionStage stage) { return QString::fromLatin1(kStageNames[static_cast<int>(stage)]); }

// Inverse of toString by linear search. The match is exact and case-sensitive; any other text
// gives nullopt and leaves the decision to the caller.
std::optional<MerchantRemarkExecutionStage> fromString(const QString &rawValue)
{
    for (int i = 0; i < int(std::size(kStageNames)); ++i) {
        if (rawValue == QLatin1String(kStageNames[i]))
            return static_cast<MerchantRemarkExecutionStage>(i);
    }
    return std::nullopt;
}
} // namespace MerchantRemarkExecutionStages

// Platform and fields go out as names and the remark entries through their own toJson, which is
// the form that fromJson below expects.
QJsonObject MerchantRemarkExecutionSnapshot::toJson() const
{
    return {{QStringLiteral("requestId"), requestId}, {QStringLiteral("userId"), userId},
            {QStringLiteral("platform"), OrderRemarkPlatforms::toString(platform)}, {QStringLiteral("batchId"), batchId},
            {QStringLiteral("batchName"), batchName}, {QStringLiteral("fields"), fieldsJson(fields)},
            {QStringLiteral("remarkMap"), listJson(remarkMap)}};
}

// All seven keys are required. They are read in this order, so with several faults the error names
// the first one met.
MerchantRemarkExecutionSnapshot MerchantRemarkExecutionSnapshot::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    MerchantRemarkExecutionSnapshot s;
    s.requestId = requiredString(o, QStringLiteral("requestId"));
    s.userId = requiredString(o, QStringLiteral("userId"));
    s.platform = requiredPlatform(o, QStringLiteral("platform"));
    s.batchId = requiredString(o, QStringLiteral("batchId"));
    s.batchName = requiredString(o, QStringLiteral("batchName"));
    s.fields = requiredFields(o, QStringLiteral("fields"));
    s.remarkMap = requiredList<OrderRemarkEntry>(o, QStringLiteral("remarkMap"), &OrderRemarkEntry::fromJson);
    return s;
}

// All counts are written, zeros included, because fromJson refuses a record that lacks one.
QJsonObject MerchantRemarkExecutionSummary::toJson() const
{
    return {{QStringLiteral("buyers"), buyers}, {QStringLiteral("matchedOrders"), matchedOrders},
            {QStringLiteral("updatedOrders"), updatedOrders}, {QStringLiteral("skippedOrders"), skippedOrders},
            {QStringLiteral("failedBuyers"), failedBuyers}, {QStringLiteral("failedOrders"), failedOrders},
            {QStringLiteral("unknownOrders"), unknownOrders}};
}

// The values fill the struct by position. All seven have the same type, so swapping two lines here
// or two members in the header would compile and silently exchange counts.
MerchantRemarkExecutionSummary MerchantRemarkExecutionSummary::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {requiredInteger(o, QStringLiteral("buyers")), requiredInteger(o, QStringLiteral("matchedOrders")),
            requiredInteger(o, QStringLiteral("updatedOrders")), requiredInteger(o, QStringLiteral("skippedOrders")),
            requiredInteger(o, QStringLiteral("failedBuyers")), requiredInteger(o, QStringLiteral("failedOrders")),
            requiredInteger(o, QStringLiteral("unknownOrders"))};
}

QJsonObject MerchantRemarkFailureReasons::toJson() const
{
    return {{QStringLiteral("emptyBuyerId"), emptyBuyerId}, {QStringLiteral("notFound"), notFound}, {QStringLiteral("other"), other}};
}

// Filled by position as well: the order must stay emptyBuyerId, notFound, other.
MerchantRemarkFailureReasons MerchantRemarkFailureReasons::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {requiredInteger(o, QStringLiteral("emptyBuyerId")), requiredInteger(o, QStringLiteral("notFound")),
            requiredInteger(o, QStringLiteral("other"))};
}

// The keys here are in snake case, unlike those of the other records, and must be spelled the same
// way in fromJson.
QJsonObject MerchantRemarkResolvePathStats::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("exact_search_hit"), exactSearchHit);
    putOptional(o, QStringLiteral("not_found"), notFound);
    putOptional(o, QStringLiteral("risk_blocked"), riskBlocked);
    return o;
}

// No count is required, so an object without these keys decodes to a record of empty optionals.
MerchantRemarkResolvePathStats MerchantRemarkResolvePathStats::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalInteger(o, QStringLiteral("exact_search_hit")), optionalInteger(o, QStringLiteral("not_found")),
            optionalInteger(o, QStringLiteral("risk_blocked"))};
}

QJsonObject MerchantRemarkRiskState::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("riskBlocked"), riskBlocked);
    putOptional(o, QStringLiteral("riskStage"), riskStage);
    putOptional(o, QStringLiteral("lastError"), lastError);
    return o;
}

// Positional again: the flag comes first, then the stage, then the error. The last two are both
// strings, so the compiler would not notice an exchange.
MerchantRemarkRiskState MerchantRemarkRiskState::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalBool(o, QStringLiteral("riskBlocked")), optionalString(o, QStringLiteral("riskStage")),
            optionalString(o, QStringLiteral("lastError"))};
}

QJsonObject MerchantRemarkExecutionMetrics::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("preloadRequests"), preloadRequests);
    putOptional(o, QStringLiteral("exactSearchRequests"), exactSearchRequests);
    putOptional(o, QStringLiteral("remarkUpdateRequests"), remarkUpdateRequests);
    putOptional(o, QStringLiteral("totalPlatformRequests"), totalPlatformRequests);
    // The nested records are written only when present. An absent one leaves no key, which keeps
    // it distinct from a record that is present but has no values.
    if (pathStats)
        o.insert(QStringLiteral("pathStats"), pathStats->toJson());
    if (riskState)
        o.insert(QStringLiteral("riskState"), riskState->toJson());
    return o;
}

// Unlike the summary, metrics may be incomplete: each value is read as optional and assigned by
// name, so the order of these lines does not matter.
MerchantRemarkExecutionMetrics MerchantRemarkExecutionMetrics::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    MerchantRemarkExecutionMetrics m;
    m.preloadRequests = optionalInteger(o, QStringLiteral("preloadRequests"));
    m.exactSearchRequests = optionalInteger(o, QStringLiteral("exactSearchRequests"));
    m.remarkUpdateRequests = optionalInteger(o, QStringLiteral("remarkUpdateRequests"));
    m.totalPlatformRequests = optionalInteger(o, QStringLiteral("totalPlatformRequests"));
    // The nested decoder is passed as a function pointer and builds the record when there is one
    // to read.
    m.pathStats = optionalRecord<MerchantRemarkResolvePathStats>(o, QStringLiteral("pathStats"), &MerchantRemarkResolvePathStats::fromJson);
    m.riskState = optionalRecord<MerchantRemarkRiskState>(o, QStringLiteral("riskState"), &MerchantRemarkRiskState::fromJson);
    return m;
}

// Every value of an item is optional, so an item may carry no more than, say, a status and a
// reason.
QJsonObject MerchantRemarkItemResult::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("buyer"), buyer);
    putOptional(o, QStringLiteral("buyerName"), buyerName);
    putOptional(o, QStringLiteral("status"), status);
    putOptional(o, QStringLiteral("reason"), reason);
    putOptional(o, QStringLiteral("matchedOrders"), matchedOrders);
    putOptional(o, QStringLiteral("updatedOrders"), updatedOrders);
    putOptional(o, QStringLiteral("skippedOrders"), skippedOrders);
    return o;
}

// Four strings and then three integers, in the order of the struct's members; keep both in step.
MerchantRemarkItemResult MerchantRemarkItemResult::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("buyer")), optionalString(o, QStringLiteral("buyerName")),
            optionalString(o, QStringLiteral("status")), optionalString(o, QStringLiteral("reason")),
            optionalInteger(o, QStringLiteral("matchedOrders")), optionalInteger(o, QStringLiteral("updatedOrders")),
            optionalInteger(o, QStringLiteral("skippedOrders"))};
}

// Joins the nested records into one object. The five keys in the initializer are always written
// since fromJson requires them; metrics and rawPayload are added separately because they may be
// absent.
QJsonObject MerchantRemarkExecutionResult::toJson() const
{
    QJsonObject o{{QStringLiteral("status"), status}, {QStringLiteral("summary"), summary.toJson()},
                  {QStringLiteral("failureReasons"), failureReasons.toJson()}, {QStringLiteral("message"), message},
                  {QStringLiteral("results"), listJson(results)}};
    if (metrics)
        o.insert(QStringLiteral("metrics"), metrics->toJson());
    putOptional(o, QStringLiteral("rawPayload"), rawPayload);
    return o;
}

// Mirrors toJson: status, summary, failureReasons, message and results must be there, while
// metrics and rawPayload may be missing. An exception leaves the caller without a partly filled
// result.
MerchantRemarkExecutionResult MerchantRemarkExecutionResult::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    MerchantRemarkExecutionResult r;
    r.status = requiredString(o, QStringLiteral("status"));
    // Through underKeyRecord a bad count in the summary is reported beneath "summary" and not as
    // if it stood at the top level.
    r.summary = underKeyRecord<MerchantRemarkExecutionSummary>(o, QStringLiteral("summary"), &MerchantRemarkExecutionSummary::fromJson);
    r.failureReasons = underKeyRecord<MerchantRemarkFailureReasons>(o, QStringLiteral("failureReasons"), &MerchantRemarkFailureReasons::fromJson);
    r.message = requiredString(o, QStringLiteral("message"));
    r.results = requiredList<MerchantRemarkItemResult>(o, QStringLiteral("results"), &MerchantRemarkItemResult::fromJson);
    r.metrics = optionalRecord<MerchantRemarkExecutionMetrics>(o, QStringLiteral("metrics"), &MerchantRemarkExecutionMetrics::fromJson);
    r.rawPayload = optionalString(o, QStringLiteral("rawPayload"));
    return r;
}
