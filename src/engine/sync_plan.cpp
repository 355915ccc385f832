/*
 * Turns a stored comparison into a list of synchronization steps with their totals. `planSync`
 * picks the items to start from and hands each to one planner, which walks down through listed
 * folder pairs and decides on everything else as a whole. Steps and counts gather in that
 * planner's plan across all visits, and the plan is moved out once at the end.
 */
#include "engine/sync_plan.h"

#include "engine/refresh.h"

#include <algorithm>
#include <cassert>

namespace foldmatch::engine {

namespace {

class Planner {
public:
    Planner(SyncFrom from, bool mirror, FilterMask filter) : m_from(from), m_mirror(mirror), m_filter(filter)
    {
        // The statuses that can make anything happen below a folder; the rest of it is only counted.
        m_acting = filter & (BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT);
    }

    // Visits `top` and everything below it in display order, without recursion (trees can be deep).
    void visit(WalkNode const& top)
    {
        m_stack.push_back(&top);
        while (!m_stack.empty()) {
            WalkNode const* node = m_stack.back();
            m_stack.pop_back();
            // A folder pair with an error is not entered; it goes to `item`, which skips it as a
            // whole. One-sided folders go there too and become a single step.
            if (node->isFolderPair() && !node->error) {
                // `subtreeMask` holds the status bits found below the folder. With a filter of
                // only BIT_ONLY_LEFT, a folder whose mask is same and different is not entered,
                // and just its same count is added.
                if (!(node->subtreeMask & m_acting)) {
                    m_plan.same += node->summary().same;
                    continue;
                }
                // Pushed last to first because the stack pops from the end: children a, b, c go on
                // as c, b, a and come off as a, b, c.
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    m_stack.push_back(&*it);
                continue;
            }
            item(*node);
        }
    }

    // An item inside a folder that could not be listed on one side: what it seems to be is not known.
    void unknown(WalkNode const& node) { skip(node, SkipReason::NotListed); }

    // Moves the plan out, so it must be the last call on the planner.
    SyncPlan take() { return std::move(m_plan); }

private:
    void skip(WalkNode const& node, SkipReason why)
    {
        // The side means nothing on a skip; Left only fills the field. Each skip raises
        // `conflicts` and one reason count together, which keeps their sum equal.
        m_plan.steps.push_back({node.id, SyncAction::Skip, Side::Left, why});
        ++m_plan.conflicts;
        switch (why) {
        case SkipReason::TypeMismatch: ++m_plan.skipped.typeMismatch; break;
        case SkipReason::Unreadable: ++m_plan.skipped.unreadable; break;
        case SkipReason::NotListed: ++m_plan.skipped.notListed; break;
        case SkipReason::SameTime: ++m_plan.skipped.sameTime; break;
        case SkipReason::None: assert(false && "a skip always has a reason"); break;
        }
    }

    // Copy, Replace or Remove.
    void add(WalkNode const& node, SyncAction action, Side side)
    {
        assert(action != SyncAction::Skip);
        m_plan.steps.push_back({node.id, action, side});
        switch (action) {
        case SyncAction::Copy: ++m_plan.copy; break;
        case SyncAction::Replace: ++m_plan.replace; break;
        case SyncAction::Remove: ++m_plan.remove; break;
        case SyncAction::Skip: break;
        }
        // The source side must exist here: a copy passes the side the item is on, and a
        // replacement has both. Replacing a 30-byte right file by a 10-byte left one adds 10.
        if (action == SyncAction::Copy || action == SyncAction::Replace)
            m_plan.bytes += node.side(side)->size;
    }

    void item(WalkNode const& node)
    {
        switch (node.status) {
        case Status::Same:
            m_plan.same += node.summary().same;
            return;
        case Status::TypeMismatch:
            if (m_filter & BIT_DIFFERENT)
                skip(node, SkipReason::TypeMismatch);
            return;
        case Status::Different: {
            if (!(m_filter & BIT_DIFFERENT))
                return;
            // An unreadable file, or a folder pair that could not be listed on one side (what it holds
            // shows as one-sided, which it may not be): nothing is known to act on.
            if (node.isFolderPair()) {
                skip(node, SkipReason::NotListed);
                return;
            }
            if (node.error) {
                skip(node, SkipReason::Unreadable);
                return;
            }
            // With a fixed direction the source wins even when it is older; only SyncFrom::Newer
            // looks at `newer`, which may be empty.
            std::optional<Side> source = m_from == SyncFrom::Left ? std::optional(Side::Left)
                : m_from == SyncFrom::Right                       ? std::optional(Side::Right)
                                                                  : node.newer;
            if (!source)
                skip(node, SkipReason::SameTime);
            else
                add(node, SyncAction::Replace, *source);
            return;
        }
        case Status::OnlyLeft:
        case Status::OnlyRight: {
            if (!(m_filter & statusBit(node.status)))
                return;
            Side present = node.status == Status::OnlyLeft ? Side::Left : Side::Right;
            // SyncFrom::Newer is tested first because the comparison after it would treat it as
            // Right. With SyncFrom::Left, an item only on the left is copied, and one only on the
            // right is removed under mirror or else gets no step.
            if (m_from == SyncFrom::Newer || present == (m_from == SyncFrom::Left ? Side::Left : Side::Right))
                add(node, SyncAction::Copy, present);
            else if (m_mirror)
                add(node, SyncAction::Remove, present);
            return;
        }
        }
    }

    SyncFrom m_from;
    bool m_mirror;
    FilterMask m_filter;
    FilterMask m_acting = 0;
    SyncPlan m_plan;
    std::vector<WalkNode const*> m_stack;
};

}

SyncPlan planSync(ResultTree const& tree, std::vector<NodeId> const& ids, SyncFrom from, bool mirror, FilterMask filter)
{
    Planner planner(from, from != SyncFrom::Newer && mirror, filter);
    WalkNode const* root = tree.find(0);
    if (!root)
        return {};
    // The root covers every other id, so the rest of the selection is ignored.
    if (std::find(ids.begin(), ids.end(), NodeId(0)) != ids.end()) {
        planner.visit(*root);
    } else {
        for (NodeId id : outermostIds(tree, ids)) {
            WalkNode const* node = tree.find(id);
            bool listed = true;
            // `visit` looks only at an item and what lies below it, so failures above are sought
            // here, up to the root. For a selected a/b/x, a listing error on a is enough to make x
            // unknown.
            for (NodeId up = node->parent; up != NO_NODE && listed; up = tree.find(up)->parent)
                listed = !(tree.find(up)->isFolderPair() && tree.find(up)->error);
            if (listed)
                planner.visit(*node);
            else
                planner.unknown(*node);
        }
    }
    return planner.take();
}

}
