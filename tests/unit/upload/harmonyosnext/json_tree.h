// Small builders of JSON5 trees for decoding tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "internal/json5/json5.h"

namespace vantrel::harmonyosnext::testtree {

// Relies on a default-made Value being null.
inline json5::Value null() { return {}; }
inline json5::Value str(std::string s) {
    json5::Value v;
    v.kind = json5::Kind::String;
    v.string = std::move(s);
    return v;
}
inline json5::Value num(double n) {
    json5::Value v;
    v.kind = json5::Kind::Number;
    v.number = n;
    return v;
}
inline json5::Value boolean(bool b) {
    json5::Value v;
    v.kind = json5::Kind::Bool;
    v.boolean = b;
    return v;
}
// Elements of an initializer list are const, so they are copied, not moved; nested trees are
// copied again at each level, which is fine at test size.
inline json5::Value arr(std::initializer_list<json5::Value> items) {
    json5::Value v;
    v.kind = json5::Kind::Array;
    v.array.assign(items.begin(), items.end());
    return v;
}
// Members keep the order given and repeated keys are not merged. The tests for duplicate keys
// depend on both.
inline json5::Value obj(std::initializer_list<std::pair<std::string, json5::Value>> members) {
    json5::Value v;
    v.kind = json5::Kind::Object;
    for (const auto& [k, val] : members) v.object.push_back(json5::Member{k, val});
    return v;
}

}  // namespace vantrel::harmonyosnext::testtree
