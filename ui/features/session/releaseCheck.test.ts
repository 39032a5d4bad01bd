import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchLatestRelease, isUpdateOffered, updateOffer } from './releaseCheck';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isUpdateOffered', () => {
  it.each([
    ['2.1.0', false],
    ['2.1.1', true],
    ['2.0.9', true],
    ['2.1', true],
    ['v2.1.0', true],
    ['2.1.0 ', true],
    ['1.0.0', true],
  ])('latest %j against 2.1.0 -> %s', (latest, offered) => {
    expect(isUpdateOffered(latest, '2.1.0')).toBe(offered);
  });
});

describe('updateOffer', () => {
  const tail = '\n\nWould you like to open the download page to get the latest setup package?';
  it.each([
    ['with a changelog', 'Faster scans.', 'Faster scans.'],
    ['with an empty changelog', '', 'Performance and design refinements.'],
    ['without a changelog', null, 'Performance and design refinements.'],
  ])('%s', (_name, changelog, shown) => {
    expect(updateOffer({ latestVersion: '2.2.0', changelog })).toEqual({
      title: 'Update Available (v2.2.0)',
      desc: `A newer version of Tessarine has been released! \n\nWhat's New:\n${shown}${tail}`,
    });
  });
});

describe('fetchLatestRelease', () => {
  it.each([
    ['{"latest_version":"2.2.0","changelog":"New"}', { latestVersion: '2.2.0', changelog: 'New' }],
    ['{"latest_version":"2.2.0","changelog":7}', { latestVersion: '2.2.0', changelog: null }],
  ])('reads %s', async (body, release) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body)));
    await expect(fetchLatestRelease()).resolves.toEqual(release);
  });

  it.each([
    ['no latest_version', '{"changelog":"x"}'],
    ['an empty latest_version', '{"latest_version":""}'],
    ['a numeric latest_version', '{"latest_version":2.1}'],
    ['a JSON null', 'null'],
    ['an array', '["2.1.0"]'],
  ])('refuses an answer with %s', async (_name, body) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body)));
    await expect(fetchLatestRelease()).rejects.toThrow('Invalid response format');
  });
});
