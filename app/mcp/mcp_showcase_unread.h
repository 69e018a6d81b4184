#pragma once
// The unread-keys report of a timeline an AI client submitted: what the timeline reader
// dropped or could not read, as short paths ("settings.rim.color (not understood)",
// "tracks.orbit[].v.zoom"), found by walking the submitted object against the decoded
// timeline written back to JSON. The props setting is checked against the asset catalog.
// The report is advice: it never refuses a timeline.
#include <string>
#include <vector>

#include "app/mcp/mcp_protocol.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune::mcp {

// The entries of the top level, the settings and the tracks, in walk order; within one
// track each entry once.
std::vector<std::string> showcaseUnreadKeys(const McpJson& submitted, const ShowcaseTimeline& decoded);

// The entries of one screen key ("screen" or "outerScreen"): `submitted` as sent, `encoded`
// the value written back for it (null when none was).
std::vector<std::string> _screenUnread(const McpJson& submitted, const McpJson& encoded, const std::string& key);

// Whether `value` can be read for a lighting or grade field.
bool lightingValueReadable(const std::string& field, const McpJson& value);

// A keyframe object whose "v" is an object holding "focusPoint".
bool hasPoint(const McpJson& keyframe);

// The entries of the "props" setting.
std::vector<std::string> showcasePropsUnread(const McpJson& props, const ShowcaseAssetCatalog& catalog);

// A JSON value as plain text: a string without quotes, anything else as compact JSON.
std::string mcpJsonText(const McpJson& value);

}  // namespace kestrune::mcp
