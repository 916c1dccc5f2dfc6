/*
 * Checks the texts and values that error mapping, lenient JSON decoding and URL path building must
 * produce, so a change of wording or parsing rule shows up as a failing row. Qt Test pairs a slot
 * with the slot of the same name plus _data, which fills a table, and runs the test slot once per
 * row. The slots share no state, so they can run in any order. JSON inputs are kept as raw text in
 * the tables and parsed only inside the test, which keeps the literal's exact spelling part of the
 * case.
 */
#include "api/APIError.h"
#include "api/APIPath.h"
#include "api/UserFacingErrorMapper.h"
#include "core/AppError.h"
#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "core/URLError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_api_errors {

using OptBool = std::optional<bool>;
using OptInt = std::optional<qint64>;

} // namespace tst_api_errors
// Q_DECLARE_METATYPE specialises a Qt template and has to stand at global scope, which is why the
// namespace is closed here and reopened below. The declarations must also come before the
// addColumn and QFETCH calls that use these types.
Q_DECLARE_METATYPE(tst_api_errors::OptBool)
Q_DECLARE_METATYPE(tst_api_errors::OptInt)
Q_DECLARE_METATYPE(APIError)

namespace tst_api_errors {

namespace {
// The element is taken back out of the wrapping array, so "[true]" is parsed as "[[true]]" and
// still yields an array. Text that does not parse gives an empty array, and at(0) then returns an
// undefined value instead of failing, so a typo in a row expecting no value could go unnoticed.
QJsonValue json(const char *text)
{
    // Wrap so that scalars parse too.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// An exception from outside the API error types, used to see how the mapper treats bare what()
// text. It keeps only the pointer, so the text must outlive the object; the string literals passed
// below do.
class PlainError : public std::exception {
public:
    explicit PlainError(const char *text) : m_text(text) {}
    const char *what() const noexcept override { return m_text; }

private:
    const char *m_text;
};
} // namespace

// Because this Q_OBJECT class lives in a .cpp file, the generated .moc has to be included at the
// end of the same file.
class APIErrorsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void userTexts_data()
    {
        QTest::addColumn<APIError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("401") << APIError::httpStatus(401) << "登录状态已失效，请重新登录";
        QTest::newRow("403") << APIError::httpStatus(403) << "当前账号无权执行此操作";
        QTest::newRow("404") << APIError::httpStatus(404) << "请求的服务暂不可用，请稍后重试";
        QTest::newRow("409") << APIError::httpStatus(409) << "数据已在其他位置更新，请刷新后重试";
        QTest::newRow("429") << APIError::httpStatus(429) << "操作过于频繁，请稍后重试";
        // 500, 502 and 599 share one text while 600 below gets the general one, which pins the
        // upper end of the server error range at 599.
        QTest::newRow("500") << APIError::httpStatus(500) << "服务暂时异常，请稍后重试";
        QTest::newRow("502") << APIError::httpStatus(502) << "服务暂时异常，请稍后重试";
        QTest::newRow("599") << APIError::httpStatus(599) << "服务暂时异常，请稍后重试";
        QTest::newRow("400") << APIError::httpStatus(400) << "请求失败，请稍后重试";
        QTest::newRow("418") << APIError::httpStatus(418) << "请求失败，请稍后重试";
        QTest::newRow("600") << APIError::httpStatus(600) << "请求失败，请稍后重试";
        QTest::newRow("business default message")
            << APIError::business(0, QStringLiteral("Request failed")) << "操作未完成，请稍后重试";
        QTest::newRow("business spaces") << APIError::business(1, QStringLiteral("   ")) << "操作未完成，请稍后重试";
        QTest::newRow("business Chinese trimmed")
            << APIError::business(1, QStringLiteral("  库存不足\n")) << "库存不足";
        // Chinese alone is not enough to be shown: the technical word makes the whole message give
        // way to the default. The capital J differs from the lower-case marker tested in
        // technicalMarkers_data, so both spellings must be refused.
        QTest::newRow("business Chinese with JSON")
            << APIError::business(1, QStringLiteral("解析 Json 失败")) << "操作未完成，请稍后重试";
        QTest::newRow("business English") << APIError::business(1, QStringLiteral("Out of stock"))
                                          << "操作未完成，请稍后重试";
        // Kana is neither ASCII nor a Chinese character, so a mere test for non-ASCII text would
        // wrongly let this row through.
        QTest::newRow("business kana only") << APIError::business(1, QStringLiteral("エラー"))
                                            << "操作未完成，请稍后重试";
        // Only the message reaches the user; neither the number 7 nor the code string may appear
        // in the text.
        QTest::newRow("structured business")
            << APIError::structuredBusiness(7, QStringLiteral("批次已完成"), QStringLiteral("SORT_BATCH_COMPLETED"))
            << "批次已完成";
        QTest::newRow("decoding") << APIError::decodingResponse(QStringLiteral("x")) << "服务数据格式异常，请更新客户端或稍后重试";
        QTest::newRow("network") << APIError::network(QStringLiteral("timed out")) << "网络请求失败，请检查网络后重试";
        QTest::newRow("invalid url") << APIError::invalidURL() << "服务地址配置无效，请检查客户端配置";
        QTest::newRow("invalid response") << APIError::invalidResponse() << "服务响应异常，请稍后重试";
        QTest::newRow("empty data") << APIError::emptyData() << "服务未返回所需数据，请稍后重试";
    }
    void userTexts()
    {
        QFETCH(APIError, error);
        QFETCH(QString, text);
        QCOMPARE(error.userFacingMessage(), text);
        QCOMPARE(QString::fromUtf8(error.what()), text);
        // The fallback must lose against the error's own text, even when that text is itself a
        // general one.
        QCOMPARE(UserFacingErrorMapper::message(error, QStringLiteral("fallback")), text);
    }

    void mapperForOtherErrors()
    {
        // Cancellation maps to an empty string, not to the fallback "f", so callers can tell that
        // there is nothing to show. QCOMPARE treats null and empty QStrings as equal, so either
        // result passes.
        QCOMPARE(UserFacingErrorMapper::message(CancellationError(), QStringLiteral("f")), QString());
        QCOMPARE(UserFacingErrorMapper::message(URLError(URLError::Code::cancelled, {}), QStringLiteral("f")), QString());
        QCOMPARE(UserFacingErrorMapper::message(std::make_exception_ptr(CancellationError()), QStringLiteral("f")),
                 QString());
        const std::pair<URLError::Code, QString> urlRows[] = {
            {URLError::Code::notConnectedToInternet, QStringLiteral("网络未连接，请检查网络后重试")},
            {URLError::Code::timedOut, QStringLiteral("请求超时，请稍后重试")},
            {URLError::Code::cannotFindHost, QStringLiteral("暂时无法连接服务，请稍后重试")},
            {URLError::Code::cannotConnectToHost, QStringLiteral("暂时无法连接服务，请稍后重试")},
            {URLError::Code::dnsLookupFailed, QStringLiteral("暂时无法连接服务，请稍后重试")},
            {URLError::Code::other, QStringLiteral("网络请求失败，请稍后重试")},
        };
        // The detail "x" must not leak into the result; the code alone selects the text. A failing
        // QCOMPARE returns from the slot, so later pairs are then not checked.
        for (const auto &[code, text] : urlRows)
            QCOMPARE(UserFacingErrorMapper::message(URLError(code, QStringLiteral("x")), QStringLiteral("f")), text);
        // These three cases separate the rules for foreign exceptions: Chinese text passes
        // through, English text yields the fallback, and Chinese text containing "std::" yields
        // the fallback too.
        QCOMPARE(UserFacingErrorMapper::message(PlainError("打印机未连接"), QStringLiteral("f")), QStringLiteral("打印机未连接"));
        QCOMPARE(UserFacingErrorMapper::message(PlainError("printer offline"), QStringLiteral("f")), QStringLiteral("f"));
        QCOMPARE(UserFacingErrorMapper::message(PlainError("错误 std::runtime_error"), QStringLiteral("f")), QStringLiteral("f"));
        QCOMPARE(UserFacingErrorMapper::message(InvalidPathSegmentError(), QStringLiteral("f")),
                 InvalidPathSegmentError().userMessage());
    }

    void technicalMarkers_data()
    {
        QTest::addColumn<QString>("message");
        // Each marker is set inside Chinese text, for example "服务出错 json 了", so that a refusal
        // comes from the marker and not from a lack of Chinese.
        for (const char *marker : {"HTTP ", "json", "Decode", "encoding", "WebSocket", "cookie", "endpoint", "NSURL",
                                   "std::", "stack", "Exception", "invalid API", "response data", "protobuf", "wss://",
                                   "https://", "token="})
            QTest::newRow(marker) << QStringLiteral("服务出错 ") + QString::fromLatin1(marker) + QStringLiteral(" 了");
    }
    void technicalMarkers()
    {
        QFETCH(QString, message);
        QCOMPARE(UserFacingErrorMapper::readableBusinessMessage(message), std::nullopt);
    }

    void flexibleBool_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<OptBool>("expected");
        QTest::newRow("true") << QByteArray("true") << OptBool(true);
        QTest::newRow("false") << QByteArray("false") << OptBool(false);
        QTest::newRow("null") << QByteArray("null") << OptBool();
        QTest::newRow("integer 1") << QByteArray("1") << OptBool(true);
        QTest::newRow("integer 0") << QByteArray("0") << OptBool(false);
        // Any non-zero integer counts as true here, but the text "2" further down has no value:
        // numbers and strings follow different rules.
        QTest::newRow("integer 7") << QByteArray("7") << OptBool(true);
        QTest::newRow("fraction") << QByteArray("1.5") << OptBool();
        QTest::newRow("YES spaced") << QByteArray("\" YES \"") << OptBool(true);
        QTest::newRow("Y") << QByteArray("\"Y\"") << OptBool(true);
        QTest::newRow("text 1") << QByteArray("\"1\"") << OptBool(true);
        QTest::newRow("N") << QByteArray("\"N\"") << OptBool(false);
        QTest::newRow("text 2") << QByteArray("\"2\"") << OptBool();
        QTest::newRow("maybe") << QByteArray("\"maybe\"") << OptBool();
        QTest::newRow("array") << QByteArray("[true]") << OptBool();
    }
    void flexibleBool()
    {
        QFETCH(QByteArray, value);
        QFETCH(OptBool, expected);
        // Comparing optionals keeps "no value" distinct from false, so null decoding to false
        // would fail.
        QCOMPARE(FlexibleBool::fromJson(json(value.constData())).value, expected);
    }

    void flexibleInt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<OptInt>("expected");
        QTest::newRow("integer") << QByteArray("200") << OptInt(200);
        // This is 2^53 + 1, which a double cannot hold; a detour through double would give
        // 9007199254740992.
        QTest::newRow("large exact") << QByteArray("9007199254740993") << OptInt(9007199254740993LL);
        // Fractions are cut toward zero, so -12.9 becomes -12 and not -13. This holds for JSON
        // numbers only, as the text "12.0" below is refused.
        QTest::newRow("fraction cut") << QByteArray("12.9") << OptInt(12);
        QTest::newRow("negative fraction cut") << QByteArray("-12.9") << OptInt(-12);
        QTest::newRow("number 12.0") << QByteArray("12.0") << OptInt(12);
        QTest::newRow("out of range number") << QByteArray("1e19") << OptInt();
        QTest::newRow("text spaced") << QByteArray("\" 42 \"") << OptInt(42);
        QTest::newRow("text plus") << QByteArray("\"+7\"") << OptInt(7);
        QTest::newRow("text minus zero") << QByteArray("\"-0\"") << OptInt(0);
        QTest::newRow("text 12.0") << QByteArray("\"12.0\"") << OptInt();
        QTest::newRow("text sign only") << QByteArray("\"-\"") << OptInt();
        QTest::newRow("text max") << QByteArray("\"9223372036854775807\"") << OptInt(std::numeric_limits<qint64>::max());
        QTest::newRow("text min") << QByteArray("\"-9223372036854775808\"") << OptInt(std::numeric_limits<qint64>::min());
        // One above the qint64 maximum must give no value, neither wrapping around nor clamping to
        // the limit.
        QTest::newRow("text above max") << QByteArray("\"9223372036854775808\"") << OptInt();
        QTest::newRow("text empty") << QByteArray("\"  \"") << OptInt();
        QTest::newRow("text hex") << QByteArray("\"0x10\"") << OptInt();
        QTest::newRow("boolean") << QByteArray("true") << OptInt();
        QTest::newRow("object") << QByteArray("{}") << OptInt();
        QTest::newRow("null") << QByteArray("null") << OptInt();
    }
    void flexibleInt()
    {
        QFETCH(QByteArray, value);
        QFETCH(OptInt, expected);
        QCOMPARE(FlexibleInt::fromJson(json(value.constData())).value, expected);
    }

    void decodeDescription()
    {
        JsonDecodeError error(JsonDecodeError::Kind::keyNotFound, QStringLiteral("name"), QStringLiteral("No value."));
        // The path is built from the inside out, as when an error passes up through nested
        // decoders: "[0]", then "list[0]", then "data.list[0]". The missing field is named
        // separately and is not part of the path.
        error.prependIndex(0);
        error.prependKey(QStringLiteral("list"));
        error.prependKey(QStringLiteral("data"));
        QCOMPARE(error.describe(), QStringLiteral("data.list[0]：缺少字段 name（No value.）"));
        // With nothing prepended the path is empty, and the description names the response root
        // instead.
        QCOMPARE(JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, {}, QStringLiteral("bad")).describe(),
                 QStringLiteral("响应根节点：数据格式无效（bad）"));
        QCOMPARE(JsonDecodeError(JsonDecodeError::Kind::valueNotFound, QStringLiteral("Int"), QStringLiteral("d")).describe(),
                 QStringLiteral("响应根节点：缺少 Int 值（d）"));
    }

    void pathSegments()
    {
        // The slash becomes %2F so that one segment cannot split into two, and a literal percent
        // sign becomes %25 so that it is not read as the start of an escape.
        QCOMPARE(APIPath::segment(QStringLiteral("a/b c?d#e%")), QStringLiteral("a%2Fb%20c%3Fd%23e%25"));
        QCOMPARE(APIPath::segment(QStringLiteral("直播间")), QStringLiteral("%E7%9B%B4%E6%92%AD%E9%97%B4"));
        QCOMPARE(APIPath::segment(QStringLiteral("room-1_2.3~")), QStringLiteral("room-1_2.3~"));
        // Dots need no escaping, so "." and ".." would pass through encoding unchanged and act as
        // relative path steps. They are therefore refused with an exception, as is an empty
        // segment.
        for (const QString &refused : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QVERIFY_THROWS_EXCEPTION(InvalidPathSegmentError, APIPath::segment(refused));
    }
};

NIMBREL_TEST_GUILESS_MAIN(APIErrorsTest)

} // namespace tst_api_errors

#include "tst_api_errors.moc"
