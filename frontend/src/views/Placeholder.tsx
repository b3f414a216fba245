// FIXME: every view below is a stand-in until its feature arrives; texts are
// plain constants until the language layer exists.
export function Placeholder(props: { view: string; params?: Record<string, unknown> }) {
  const entries = Object.entries(props.params ?? {});
  return (
    <main className="placeholder" data-view={props.view}>
      <h1 className="placeholder-kind">{props.view}</h1>
      {entries.length > 0 && (
        <dl className="placeholder-params">
          {entries.map(([name, value]) => (
            <div key={name}>
              <dt>{name}</dt>
              <dd data-param={name}>{JSON.stringify(value)}</dd>
            </div>
          ))}
        </dl>
      )}
    </main>
  );
}
