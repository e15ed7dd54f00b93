import { describe, expect, it } from 'vitest';
import { playChime } from './chime.js';

// A recording stand-in for the web view's audio context.
function recordingAudio() {
  const log = [];
  const param = (name) => ({
    setValueAtTime: (v, t) => log.push([name, 'set', v, t]),
    exponentialRampToValueAtTime: (v, t) => log.push([name, 'ramp', v, t]),
  });
  class FakeContext {
    constructor() {
      FakeContext.made += 1;
      this.currentTime = 2;
      this.destination = 'out';
    }
    createOscillator() {
      const osc = { frequency: param('freq'), connect: (to) => log.push(['osc->', to.kind]) };
      osc.start = (t) => log.push(['start', t]);
      osc.stop = (t) => log.push(['stop', t]);
      Object.defineProperty(osc, 'type', { set: (v) => log.push(['type', v]) });
      return osc;
    }
    createGain() {
      return { kind: 'gain', gain: param('gain'), connect: (to) => log.push(['gain->', to]) };
    }
  }
  FakeContext.made = 0;
  return { log, FakeContext };
}

describe('playChime', () => {
  it('plays the sweep from the context time', () => {
    const { log, FakeContext } = recordingAudio();
    playChime({ AudioContext: FakeContext });
    expect(log).toEqual([
      ['osc->', 'gain'],
      ['gain->', 'out'],
      ['type', 'sine'],
      ['freq', 'set', 800, 2],
      ['freq', 'ramp', 1200, 2.1],
      ['freq', 'ramp', 600, 2.3],
      ['gain', 'set', 0.1, 2],
      ['gain', 'ramp', 0.01, 2.4],
      ['start', 2],
      ['stop', 2.4],
    ]);
  });

  it('makes one audio context on first use and plays every later chime on it', () => {
    const { log, FakeContext } = recordingAudio();
    const win = { AudioContext: FakeContext };
    for (let i = 0; i < 60; i += 1) playChime(win);
    expect(FakeContext.made).toBe(1);
    expect(log.filter(([what]) => what === 'start')).toHaveLength(60);
  });

  it('uses the prefixed context, and stays silent without audio', () => {
    const { log, FakeContext } = recordingAudio();
    playChime({ webkitAudioContext: FakeContext });
    expect(log).toContainEqual(['start', 2]);
    expect(() => playChime({})).not.toThrow();
    expect(() =>
      playChime({
        AudioContext: class {
          constructor() {
            throw new Error('NotAllowedError');
          }
        },
      }),
    ).not.toThrow();
  });
});
