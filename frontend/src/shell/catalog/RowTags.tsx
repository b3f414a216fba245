// A row's tags: at most three shown, the active one among them, the rest as
// "+N" with their names as the hint.

const TAGS_SHOWN = 3;

export function visibleTags(tags: readonly string[], active: string | null): { shown: string[]; hidden: string[] } {
  const shown = tags.slice(0, TAGS_SHOWN);
  if (active !== null && tags.includes(active) && !shown.includes(active)) shown[TAGS_SHOWN - 1] = active;
  return { shown, hidden: tags.filter((tag) => !shown.includes(tag)) };
}

export function RowTags(props: { tags: readonly string[]; activeTag: string | null; onTag: (tag: string) => void }) {
  const { shown, hidden } = visibleTags(props.tags, props.activeTag);
  if (shown.length === 0) return null;
  return (
    <div className="catalog-tags">
      {shown.map((tag) => (
        <button key={tag} type="button" className={tag === props.activeTag ? "catalog-tag catalog-tag-on" : "catalog-tag"} onClick={() => props.onTag(tag)}>
          {tag}
        </button>
      ))}
      {hidden.length > 0 && (
        <span className="catalog-tag-more" title={hidden.join(" · ")}>
          +{hidden.length}
        </span>
      )}
    </div>
  );
}
