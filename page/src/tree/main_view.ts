// The central area as a component: the progress view while a comparison runs, the tree (or its empty
// view) once one is shown, else the start view with the two folder fields' texts. Each kind is drawn
// again only when what it shows changed, so a redraw never takes the focus from a start pane.

import type { PageState, PageStore } from "../state";
import type { ProgressInfo, RecentPair } from "../types";
import type { TreeView } from "./tree_view";

type Shown =
  | { kind: "progress"; progress: ProgressInfo | null }
  | { kind: "tree" }
  | { kind: "start"; left: string; right: string; recent: readonly RecentPair[] };

export function mountMainView(
  view: TreeView,
  store: PageStore,
  fields: () => { left: string; right: string },
): () => void {
  let shown: Shown | null = null;
  const draw = (s: PageState) => {
    if (s.comparing) {
      if (shown?.kind === "progress" && shown.progress === s.progress) return;
      shown = { kind: "progress", progress: s.progress };
      view.showProgress(s.progress);
    } else if (s.root) {
      shown = { kind: "tree" };
      view.render(s);
    } else {
      const { left, right } = fields();
      const recent = s.recentPairs;
      if (shown?.kind === "start" && shown.left === left && shown.right === right && shown.recent === recent) return;
      shown = { kind: "start", left, right, recent };
      view.showStart(left, right, recent);
    }
  };
  // Nothing is drawn before the page's first update: start-up fills the fields first.
  return store.subscribe(draw);
}
