import { useEffect, useRef, useState } from "react";
import { normalLocation, tokenKey } from "./rules";
import { resolveFeedToken, saveToken, subscribeToken } from "./tokens";

// An instance's token for its panel: read once the instance's store is
// loaded (moving a token an earlier version left in the store), kept in step
// with the other windows, and shown empty once the source changes until a
// token is saved for the new one.

export interface FeedTokenState {
  token: string;
  tokenReady: boolean;
  saveToken: (text: string) => Promise<void>;
}

interface Known {
  key: string;
  source: string;
  token: string;
}

const sourceText = (source: { kind: string; location: string }) => `${source.kind}::${normalLocation(source.location)}`;

export function useFeedToken(
  widget: string,
  instance: string,
  storedToken: string,
  ready: boolean,
  source: { kind: string; location: string },
  clearStored: () => Promise<void>,
): FeedTokenState {
  const key = tokenKey(widget, instance);
  const current = sourceText(source);
  const sourceNow = useRef(current);
  sourceNow.current = current;
  const [known, setKnown] = useState<Known | null>(null);
  const clear = useRef(clearStored);
  clear.current = clearStored;

  useEffect(() => {
    if (!ready) return;
    let live = true;
    const take = (token: string) => live && setKnown({ key, source: sourceNow.current, token });
    void resolveFeedToken(widget, instance, storedToken, () => clear.current()).then(take, () => take(""));
    const unsubscribe = subscribeToken(key, take);
    return () => {
      live = false;
      unsubscribe();
    };
    // The stored token is only read when the store becomes ready.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, ready]);

  const mine = known !== null && known.key === key;
  return {
    token: mine && known.source === current ? known.token : "",
    tokenReady: mine,
    saveToken: (text) => saveToken(key, text),
  };
}
