/*
 * Reads the tag out of a release document; malformed JSON or a missing tag throws.
 */
#include "GithubRelease.h"

#include "JsonFields.h"

using namespace Qt::StringLiterals;

GithubRelease GithubRelease::fromJson(const QByteArray &json)
{
    const JsonFields fields(JsonFields::parseObject(json), u"the release"_s);
    return GithubRelease{fields.requiredText("tag_name"_L1)};
}
