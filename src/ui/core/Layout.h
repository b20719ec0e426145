#pragma once
// Layout as a pure function: a view tree and a container size in, the frame
// of every element out. Nothing is drawn, so tests assert frames directly:
//
//   auto r = LayoutResult(HStack({Text("a").id("a"), Spacer()}), {200, 40});
//   EXPECT_EQ(r.frame("a")->x, 0);
//
// The root view is offered the container size and centred in it, as a window
// centres its content. An optional value resolver supplies animated values;
// with a host's runtime (ui/hosting/ViewRuntime.h) the frames found are those shown
// in the frame being drawn.
#include <any>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "ui/core/Node.h"

namespace ui {

class LayoutResult {
public:
    LayoutResult(View root, Size container, Environment env = {},
                 const ValueResolver* values = nullptr);
    LayoutResult(const LayoutResult&) = delete;
    LayoutResult& operator=(const LayoutResult&) = delete;

    const View& view() const { return view_; }
    Size container() const { return container_; }
    const Element& root() const { return *root_; }
    const ValueResolver* values() const { return values_; }

    // The element (and its layout frame, in root points) of the view marked
    // `.id(tag)`; the first one in drawing order when several share a tag.
    const Element* find(std::string_view tag) const;
    std::optional<Rect> frame(std::string_view tag) const;
    const Element* findIdentity(uint64_t identity) const;

    // The combined value of a preference over the whole tree, or over the
    // subtree of the view marked `tag`.
    template <PreferenceKey K>
    typename K::Value preference() const {
        return std::any_cast<typename K::Value>(
            preferenceValue(PreferenceKeyInfo::of<K>(), root()));
    }
    template <PreferenceKey K>
    typename K::Value preference(std::string_view tag) const {
        const Element* e = find(tag);
        return e ? std::any_cast<typename K::Value>(preferenceValue(PreferenceKeyInfo::of<K>(), *e))
                 : K::defaultValue();
    }
    static std::any preferenceValue(const PreferenceKeyInfo& key, const Element& from);

    // Every `onPreferenceChange` in the tree with the value it now sees, for
    // the host to deliver changes.
    struct PreferenceObservation {
        uint64_t identity;
        const PreferenceKeyInfo* key;
        std::any value;
        const std::function<void(const std::any&)>* action;
    };
    std::vector<PreferenceObservation> preferenceObservations() const;

    // Builds the subtree of `e` again from its node (a timeline at its next
    // entry) and places it in `e`'s frame, keeping the rest of the layout:
    // `built`. Only when the new subtree has the same shape (identities and
    // content keys) and answers every size `e` was asked for as before;
    // otherwise `e` is left as it was and the answer is `failed`: the whole
    // tree must be laid out again. The elements of the subtree replaced are
    // emptied at once and taken by later rebuilds: a pointer to one of them
    // kept from before the rebuild no longer shows the same view. When the
    // node says its new content is the one it showed (a timeline whose body
    // gave the same view again) and no timeline inside it waits, the subtree
    // stays as it was: `unchanged`, nothing to draw again.
    // `redrawn`: the same elements, to be drawn again.
    enum class Rebuild { failed, built, unchanged, redrawn };
    Rebuild rebuild(Element& e);

private:
    View view_;
    Size container_;
    const ValueResolver* values_;
    std::deque<Element> arena_;
    Element* root_ = nullptr;
    mutable std::unordered_map<std::string_view, const Element*> tags_;
    mutable std::unordered_map<uint64_t, const Element*> identities_;
    mutable bool indexed_ = false;
    // What replaced subtrees showed: kept while their elements are, so that
    // an element still held somewhere never points at a node that is gone.
    std::vector<std::unique_ptr<ElementState>> replaced_;
    // Emptied elements of replaced subtrees, for the next rebuild to take.
    std::vector<Element*> spare_;
    void index() const;
    void recycle(std::vector<Element*> elements);
};

// The size a view takes when offered nothing in particular (its ideal size).
Size fittingSize(const View& view, Environment env = {});

}  // namespace ui
