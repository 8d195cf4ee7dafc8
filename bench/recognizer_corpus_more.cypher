MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE m.released >= 1990 AND m.released < 2000 RETURN p.name AS actor, count(m) AS films ORDER BY films DESC LIMIT 10
MATCH (p:Person {name: 'Tom Hanks'})-[r:ACTED_IN]->(m:Movie) RETURN m.title, r.roles, m.released ORDER BY m.released
MATCH (d:Person)-[:DIRECTED]->(m:Movie)<-[:ACTED_IN]-(d) RETURN d.name AS director_actor, collect(m.title) AS movies
MATCH (a:Person)-[:ACTED_IN]->(:Movie)<-[:ACTED_IN]-(b:Person) WHERE a.name < b.name WITH a, b, count(*) AS together WHERE together >= 3 RETURN a.name, b.name, together ORDER BY together DESC
MATCH (m:Movie) WHERE m.title CONTAINS 'Matrix' RETURN m.title, m.tagline, m.released
MATCH (m:Movie) WHERE toLower(m.title) STARTS WITH 'the ' RETURN m.title ORDER BY m.title ASC SKIP 10 LIMIT 10
MATCH (p:Person) WHERE p.born IS NULL RETURN p.name LIMIT 25
MATCH (p:Person) WHERE p.born IS NOT NULL AND p.born > 1980 RETURN p.name, 2024 - p.born AS age ORDER BY age
MATCH (m:Movie)<-[r:REVIEWED]-(u:Person) WITH m, avg(r.rating) AS score, count(r) AS reviews WHERE reviews > 2 RETURN m.title, round(score, 2) AS score, reviews ORDER BY score DESC
MATCH (tom:Person {name: 'Tom Hanks'})-[:ACTED_IN]->(m)<-[:ACTED_IN]-(coActor)-[:ACTED_IN]->(m2)<-[:ACTED_IN]-(cocoActor) WHERE NOT EXISTS { (tom)-[:ACTED_IN]->()<-[:ACTED_IN]-(cocoActor) } AND tom <> cocoActor RETURN cocoActor.name AS recommended, count(*) AS strength ORDER BY strength DESC LIMIT 5
MATCH p = shortestPath((bacon:Person {name: 'Kevin Bacon'})-[*]-(meg:Person {name: 'Meg Ryan'})) RETURN p, length(p) AS hops
MATCH p = allShortestPaths((a:Person {name: $from})-[:KNOWS*1..6]-(b:Person {name: $to})) RETURN [n IN nodes(p) | n.name] AS chain
MATCH (m:Movie) OPTIONAL MATCH (m)<-[:DIRECTED]-(d:Person) RETURN m.title, coalesce(d.name, 'unknown') AS director
MATCH (m:Movie)-[:IN_GENRE]->(g:Genre) WITH g.name AS genre, collect(m.title) AS titles RETURN genre, size(titles) AS n, titles[0 .. 3] AS sample ORDER BY n DESC
MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WITH p, collect(DISTINCT m.released) AS years RETURN p.name, reduce(span = 0, y IN years | CASE WHEN y > span THEN y ELSE span END) AS lastYear
MATCH (m:Movie) RETURN m.released / 10 * 10 AS decade, count(*) AS movies ORDER BY decade
MATCH (m:Movie) WHERE m.rating >= 8.5 AND m.votes > 10000 RETURN m.title, m.rating ORDER BY m.rating DESC, m.votes DESC LIMIT 20
MATCH (p:Person)-[r:ACTED_IN]->(m:Movie) WHERE 'Neo' IN r.roles RETURN p.name, m.title
MATCH (p:Person) WHERE p.name =~ '(?i)^j.*n$' RETURN p.name ORDER BY p.name
MATCH (m:Movie {title: $title}) SET m.views = coalesce(m.views, 0) + 1 RETURN m.views
MERGE (m:Movie {title: $title}) ON CREATE SET m.released = $year, m.created = timestamp() ON MATCH SET m.updated = timestamp() RETURN m
MATCH (a:Person {name: $actor}), (m:Movie {title: $movie}) MERGE (a)-[r:ACTED_IN]->(m) SET r.roles = $roles RETURN a.name, type(r), m.title
MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE m.released > 2010 RETURN DISTINCT p.name ORDER BY p.name
MATCH (m:Movie) WITH m ORDER BY m.released DESC LIMIT 5 MATCH (m)<-[:ACTED_IN]-(p:Person) RETURN m.title, collect(p.name)[..4] AS cast
MATCH (p:Person) RETURN p.name, size([(p)-[:ACTED_IN]->(m) | m]) AS roles, size([(p)-[:DIRECTED]->(m) | m]) AS directed ORDER BY roles DESC LIMIT 10
MATCH (p:Person) WHERE EXISTS { (p)-[:DIRECTED]->(:Movie) } AND NOT EXISTS { (p)-[:ACTED_IN]->(:Movie) } RETURN p.name AS pureDirector
MATCH (p:Person) RETURN p.name, COUNT { MATCH (p)-[:ACTED_IN]->(m) RETURN m } AS movieCount ORDER BY movieCount DESC LIMIT 10
MATCH (p:Person) WHERE COUNT { MATCH (p)-[:ACTED_IN]->(m:Movie) WHERE m.released < 1980 RETURN m } > 2 RETURN p.name
MATCH (m:Movie) RETURN m.title, COLLECT { MATCH (m)<-[:ACTED_IN]-(a:Person) RETURN a.name } AS actors LIMIT 10
MATCH (g:Genre) CALL { WITH g MATCH (g)<-[:IN_GENRE]-(m:Movie) RETURN m ORDER BY m.rating DESC LIMIT 3 } RETURN g.name, collect(m.title) AS best
MATCH (u:User {id: $uid})-[:RATED]->(m:Movie)-[:IN_GENRE]->(g:Genre)<-[:IN_GENRE]-(rec:Movie) WHERE NOT EXISTS { (u)-[:RATED]->(rec) } WITH rec, count(DISTINCT g) AS shared RETURN rec.title, shared ORDER BY shared DESC LIMIT 10
MATCH (u1:User)-[r1:RATED]->(m:Movie)<-[r2:RATED]-(u2:User) WHERE u1.id = $uid AND u1 <> u2 WITH u2, sum(r1.stars * r2.stars) AS dot, sqrt(sum(r1.stars ^ 2)) AS n1, sqrt(sum(r2.stars ^ 2)) AS n2 RETURN u2.id, dot / (n1 * n2) AS similarity ORDER BY similarity DESC LIMIT 20
UNWIND ['Drama', 'Comedy', 'Action', 'Thriller'] AS name MERGE (:Genre {name: name})
UNWIND $movies AS row MERGE (m:Movie {id: row.id}) SET m.title = row.title, m.released = toInteger(row.year), m.rating = toFloat(row.rating)
MATCH (m:Movie) WHERE m.released IS NULL DETACH DELETE m
MATCH (p:Person {name: $name}) REMOVE p.nickname RETURN p
MATCH (m:Movie) WHERE m.title IN $titles RETURN m.title, m.released
MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, min(m.released) AS debut, max(m.released) AS latest, max(m.released) - min(m.released) AS career ORDER BY career DESC LIMIT 15
MATCH (m:Movie) RETURN CASE WHEN m.rating >= 8 THEN 'great' WHEN m.rating >= 6 THEN 'good' ELSE 'meh' END AS bucket, count(*) AS n
MATCH (m:Movie) RETURN CASE m.certificate WHEN 'PG' THEN 'family' WHEN 'R' THEN 'adult' ELSE 'other' END AS audience, count(*) AS total
MATCH (p:Person)-[:FOLLOWS]->(q:Person) WITH q, count(p) AS followers WHERE followers > 100 RETURN q.name, followers ORDER BY followers DESC
MATCH (u:User {handle: $handle})-[:POSTED]->(post:Post) RETURN post.id, post.text, post.createdAt ORDER BY post.createdAt DESC LIMIT 20
MATCH (u:User {handle: $handle})-[:FOLLOWS]->(f:User)-[:POSTED]->(post:Post) WHERE post.createdAt > datetime() - duration('P1D') RETURN f.handle, post.text, post.createdAt ORDER BY post.createdAt DESC LIMIT 50
MATCH (post:Post)-[:TAGGED]->(t:Tag) WHERE post.createdAt >= date('2024-01-01') RETURN t.name AS tag, count(post) AS uses ORDER BY uses DESC LIMIT 25
MATCH (u:User)-[:LIKED]->(post:Post)<-[:POSTED]-(author:User) WHERE u <> author RETURN author.handle, count(*) AS likesReceived ORDER BY likesReceived DESC LIMIT 10
MATCH (a:User)-[:FOLLOWS]->(b:User)-[:FOLLOWS]->(a) WHERE id(a) < id(b) RETURN a.handle, b.handle
MATCH (me:User {id: $me})-[:FOLLOWS]->(:User)-[:FOLLOWS]->(suggest:User) WHERE NOT EXISTS { (me)-[:FOLLOWS]->(suggest) } AND suggest <> me RETURN suggest.handle, count(*) AS mutuals ORDER BY mutuals DESC LIMIT 10
MATCH (c:Comment)-[:REPLY_OF*1..5]->(p:Post {id: $postId}) RETURN c.id, c.text, c.createdAt ORDER BY c.createdAt
MATCH (p:Post {id: $postId})<-[:REPLY_OF*]-(c:Comment)<-[:WROTE]-(u:User) RETURN u.handle, count(c) AS replies ORDER BY replies DESC
MATCH (u:User) WHERE u.lastLogin < datetime() - duration({days: 90}) SET u:Inactive RETURN count(u) AS marked
MATCH (u:User:Inactive) REMOVE u:Inactive SET u.reactivated = datetime() RETURN u.handle
MATCH (u:User) WHERE u.email ENDS WITH '@example.com' AND u.verified = false RETURN u.handle, u.email
CREATE (u:User {id: randomUUID(), handle: $handle, email: $email, createdAt: datetime()}) RETURN u.id
MATCH (a:User {id: $a}), (b:User {id: $b}) MERGE (a)-[f:FOLLOWS]->(b) ON CREATE SET f.since = datetime() RETURN f.since
MATCH (a:User {id: $a})-[f:FOLLOWS]->(b:User {id: $b}) DELETE f
MATCH (t:Tag) WHERE NOT EXISTS { (t)<-[:TAGGED]-() } DELETE t
MATCH (u:User)-[:POSTED]->(p:Post) WITH u, count(p) AS posts, max(p.createdAt) AS lastPost RETURN u.handle, posts, lastPost ORDER BY posts DESC LIMIT 100
MATCH (p:Post) WHERE p.text CONTAINS $word OR any(t IN p.hashtags WHERE toLower(t) = toLower($word)) RETURN p.id, p.text LIMIT 30
MATCH (p:Post) WHERE size(p.text) > 280 RETURN count(p) AS longPosts
MATCH (u:User)-[:MEMBER_OF]->(g:Group) WITH g, collect(u.handle) AS members WHERE size(members) >= 5 RETURN g.name, members[0 .. 5] AS firstMembers, size(members) AS total
MATCH (u:User {id: $id}) OPTIONAL MATCH (u)-[:FOLLOWS]->(outgoing:User) OPTIONAL MATCH (incoming:User)-[:FOLLOWS]->(u) RETURN u.handle, count(DISTINCT outgoing) AS following, count(DISTINCT incoming) AS followers
MATCH (u:User)-[:POSTED]->(p:Post)-[:MENTIONS]->(v:User) RETURN u.handle AS author, v.handle AS mentioned, count(*) AS times ORDER BY times DESC LIMIT 20
MATCH (p:Post) WITH date(p.createdAt) AS day, count(*) AS posts RETURN day, posts ORDER BY day DESC LIMIT 30
MATCH (u:User) RETURN u.country AS country, count(*) AS users, avg(u.age) AS avgAge ORDER BY users DESC
MATCH (u:User) WHERE u.age >= 18 AND u.age <= 25 AND u.country IN ['DE', 'FR', 'NL'] RETURN u.handle, u.age, u.country
MATCH path = (a:User {handle: $from})-[:FOLLOWS*1..4]->(b:User {handle: $to}) RETURN path ORDER BY length(path) LIMIT 1
MATCH (u:User)-[:BLOCKED]->(b:User) WHERE EXISTS { (b)-[:BLOCKED]->(u) } RETURN u.handle, b.handle
MATCH (p:Post)<-[l:LIKED]-(:User) WITH p, count(l) AS likes ORDER BY likes DESC LIMIT 10 MATCH (p)<-[:POSTED]-(author) RETURN author.handle, p.text, likes
MATCH (u:User) WHERE all(lang IN u.languages WHERE lang IN ['en', 'de']) RETURN u.handle, u.languages
MATCH (u:User) WHERE none(x IN u.flags WHERE x = 'spam') AND single(r IN u.roles WHERE r = 'admin') RETURN u.handle
MATCH (u:User) RETURN u.handle, [x IN u.scores WHERE x > 50] AS highScores, [x IN u.scores | x * 2] AS doubled
MATCH (u:User) RETURN u.handle, u.tags[0] AS firstTag, u.tags[-1] AS lastTag, u.tags[1 ..] AS rest
MATCH (c:Customer)-[:PLACED]->(o:Purchase) WHERE o.placedAt >= datetime($since) RETURN c.id, c.name, count(o) AS orders, sum(o.total) AS revenue ORDER BY revenue DESC LIMIT 20
MATCH (o:`Order` {id: $orderId})-[l:HAS_ITEM]->(p:Product) RETURN p.sku, p.name, l.quantity, l.unitPrice, l.quantity * l.unitPrice AS lineTotal
MATCH (p:Product)-[:IN_CATEGORY]->(c:Category {name: $category}) WHERE p.price >= $min AND p.price <= $max AND p.stock > 0 RETURN p.name, p.price ORDER BY p.price ASC
MATCH (p:Product)<-[:HAS_ITEM]-(o:Purchase)-[:HAS_ITEM]->(other:Product) WHERE p.sku = $sku AND other <> p RETURN other.sku, other.name, count(o) AS together ORDER BY together DESC LIMIT 5
MATCH (c:Customer) WHERE NOT EXISTS { (c)-[:PLACED]->(:Purchase) } RETURN c.email, c.createdAt ORDER BY c.createdAt
MATCH (c:Customer)-[:PLACED]->(o:Purchase) WITH c, max(o.placedAt) AS last WHERE last < datetime() - duration('P6M') RETURN c.email, last ORDER BY last
MATCH (p:Product) WHERE p.stock < p.reorderLevel RETURN p.sku, p.name, p.stock, p.reorderLevel - p.stock AS shortfall ORDER BY shortfall DESC
MATCH (s:Supplier)-[:SUPPLIES]->(p:Product) WHERE p.stock = 0 RETURN s.name, collect(p.sku) AS outOfStock, count(p) AS n ORDER BY n DESC
MATCH (c:Category)<-[:IN_CATEGORY]-(p:Product)<-[l:HAS_ITEM]-(o:Purchase) WHERE o.status = 'delivered' RETURN c.name, sum(l.quantity * l.unitPrice) AS sales ORDER BY sales DESC
MATCH (c:Category) OPTIONAL MATCH (c)<-[:PARENT*1..]-(sub:Category) RETURN c.name, count(sub) AS subcategories
MATCH path = (leaf:Category {name: $name})-[:PARENT*]->(root:Category) WHERE NOT EXISTS { (root)-[:PARENT]->() } RETURN [n IN nodes(path) | n.name] AS breadcrumb
MATCH (r:Review)-[:ABOUT]->(p:Product {sku: $sku}) RETURN avg(r.stars) AS rating, count(r) AS reviews, collect(r.text)[..3] AS excerpts
MATCH (c:Customer {id: $cid})-[:VIEWED]->(p:Product)-[:IN_CATEGORY]->(cat:Category)<-[:IN_CATEGORY]-(rec:Product) WHERE NOT EXISTS { (c)-[:BOUGHT]->(rec) } RETURN rec.sku, rec.name, count(*) AS score ORDER BY score DESC LIMIT 8
MATCH (o:Purchase) WHERE o.status IN ['pending', 'processing'] AND o.placedAt < datetime() - duration('PT48H') RETURN o.id, o.status, o.placedAt ORDER BY o.placedAt
MATCH (o:`Order` {id: $id}) SET o.status = 'shipped', o.shippedAt = datetime(), o.carrier = $carrier RETURN o
MATCH (o:`Order` {id: $id})-[:SHIPPED_TO]->(a:Address) RETURN a.street, a.city, a.zip, a.country
UNWIND $items AS item MATCH (p:Product {sku: item.sku}) CREATE (o:Purchase {id: $orderId})-[:HAS_ITEM {quantity: item.qty, unitPrice: p.price}]->(p)
MATCH (c:Customer {id: $cid}) CREATE (c)-[:PLACED]->(o:Purchase {id: randomUUID(), placedAt: datetime(), status: 'pending', total: 0.0}) RETURN o.id
MATCH (o:Purchase {id: $id})-[l:HAS_ITEM]->(p:Product) WITH o, sum(l.quantity * l.unitPrice) AS total SET o.total = total RETURN o.id, o.total
MATCH (p:Product) WHERE p.discontinued = true AND NOT EXISTS { (:Purchase {status: 'pending'})-[:HAS_ITEM]->(p) } DETACH DELETE p
MATCH (p:Product) RETURN p.brand AS brand, count(*) AS products, min(p.price) AS cheapest, max(p.price) AS priciest, avg(p.price) AS average ORDER BY products DESC LIMIT 15
MATCH (c:Customer)-[:PLACED]->(o:Purchase) RETURN o.placedAt.year AS year, o.placedAt.month AS month, count(o) AS orders, sum(o.total) AS revenue ORDER BY year, month
MATCH (c:Customer) WITH c, COUNT { MATCH (c)-[:PLACED]->(o:Purchase) RETURN o } AS n RETURN CASE WHEN n = 0 THEN 'none' WHEN n < 3 THEN 'occasional' ELSE 'loyal' END AS segment, count(*) AS customers
MATCH (cp:Coupon {code: $code}) WHERE cp.validUntil >= date() AND cp.uses < cp.maxUses SET cp.uses = cp.uses + 1 RETURN cp.discount
MATCH (w:Warehouse)-[s:STOCKS]->(p:Product {sku: $sku}) WHERE s.quantity > 0 RETURN w.code, w.city, s.quantity ORDER BY s.quantity DESC
MATCH (w:Warehouse) RETURN w.code, point({latitude: w.lat, longitude: w.lon}) AS location
MATCH (a:Account {iban: $iban})-[t:SENT]->(b:Account) WHERE t.at >= datetime($from) AND t.at < datetime($to) RETURN b.iban, t.amount, t.currency, t.at ORDER BY t.at DESC
MATCH (a:Account)-[t:SENT]->(b:Account) WITH a, sum(t.amount) AS outflow, count(t) AS n WHERE outflow > 1000000 RETURN a.iban, a.owner, outflow, n ORDER BY outflow DESC
MATCH cycle = (a:Account)-[:SENT*3..5]->(a) WHERE all(r IN relationships(cycle) WHERE r.amount > 5000) RETURN [n IN nodes(cycle) | n.iban] AS ring LIMIT 10
MATCH (a:Account)<-[:OWNS]-(p:Person)-[:OWNS]->(b:Account) WHERE a <> b AND a.bank <> b.bank RETURN p.name, collect(DISTINCT a.bank) AS banks
MATCH (p1:Person)-[:HAS_PHONE]->(ph:Phone)<-[:HAS_PHONE]-(p2:Person) WHERE id(p1) < id(p2) RETURN ph.number, p1.name, p2.name
MATCH (p:Person)-[:HAS_ADDRESS]->(addr:Address) WITH addr, collect(p) AS people WHERE size(people) > 3 RETURN addr.line1, addr.city, [x IN people | x.name] AS residents
MATCH (t:Transaction) WHERE t.amount >= 9000 AND t.amount < 10000 RETURN t.id, t.amount, t.at ORDER BY t.at DESC LIMIT 100
MATCH (a:Account {iban: $iban}) MATCH (a)-[t:SENT|RECEIVED]-(other:Account) RETURN type(t) AS direction, other.iban, t.amount ORDER BY t.at DESC LIMIT 25
MATCH (m:Merchant)<-[:PAID]-(c:Card)-[:PAID]->(m2:Merchant) WHERE m.flagged = true AND m2 <> m RETURN m2.name, count(DISTINCT c) AS sharedCards ORDER BY sharedCards DESC LIMIT 20
MATCH (c:Card)-[p:PAID]->(m:Merchant) WITH c, p ORDER BY p.at WITH c, collect(p) AS payments RETURN c.number, [x IN payments WHERE x.amount > 500 | x.amount] AS large
MATCH (a:Account) SET a.risk = CASE WHEN a.chargebacks > 5 THEN 'high' WHEN a.chargebacks > 1 THEN 'medium' ELSE 'low' END RETURN a.risk, count(*) AS accounts
MATCH (e:Employee)-[:WORKS_IN]->(d:Department) RETURN d.name, count(e) AS headcount, avg(e.salary) AS avgSalary ORDER BY headcount DESC
MATCH (e:Employee {id: $id})-[:REPORTS_TO*1..]->(boss:Employee) RETURN boss.name, boss.title
MATCH (m:Employee)<-[:REPORTS_TO]-(e:Employee) WITH m, count(e) AS reports WHERE reports > 8 RETURN m.name, reports ORDER BY reports DESC
MATCH (e:Employee) WHERE NOT EXISTS { (e)-[:REPORTS_TO]->() } RETURN e.name AS topLevel
MATCH (e:Employee)-[:HAS_SKILL]->(s:Skill) WHERE s.name IN $skills WITH e, count(s) AS matched WHERE matched = size($skills) RETURN e.name, e.email
MATCH (e:Employee)-[r:WORKED_ON]->(p:Project) WHERE r.hours > 100 RETURN p.name, sum(r.hours) AS totalHours, collect(e.name) AS team ORDER BY totalHours DESC
MATCH (e:Employee) WHERE e.hiredOn >= date('2023-01-01') RETURN e.department, count(*) AS newHires ORDER BY newHires DESC
MATCH (e:Employee {id: $id}) SET e.salary = e.salary * 1.05, e.lastRaise = date() RETURN e.name, e.salary
MATCH (d:Department {name: $dept})<-[:WORKS_IN]-(e:Employee) RETURN e.name, e.title ORDER BY e.title, e.name
MATCH (a:Employee)-[:REPORTS_TO]->(m:Employee)<-[:REPORTS_TO]-(b:Employee) WHERE a.name < b.name RETURN m.name AS manager, a.name, b.name
MATCH (e:Employee) RETURN e.name, duration.between(e.hiredOn, date()).years AS tenure ORDER BY tenure DESC LIMIT 20
CREATE (d:Department {name: $name, costCenter: $cc}) WITH d MATCH (e:Employee) WHERE e.id IN $members MERGE (e)-[:WORKS_IN]->(d) RETURN count(e)
MATCH (e:Employee {id: $id})-[w:WORKS_IN]->(:Department) DELETE w WITH e MATCH (d:Department {name: $new}) CREATE (e)-[:WORKS_IN {since: date()}]->(d)
MATCH (s:Shipment)-[:ORIGIN]->(a:Depot), (s)-[:DESTINATION]->(b:Depot) WHERE s.status = 'in_transit' RETURN s.id, a.code, b.code, s.eta ORDER BY s.eta
MATCH p = shortestPath((a:Depot {code: $from})-[:ROUTE*]-(b:Depot {code: $to})) RETURN reduce(km = 0, r IN relationships(p) | km + r.distance) AS distance, [d IN nodes(p) | d.code] AS stops
MATCH (t:Truck)-[:ASSIGNED_TO]->(r:Route) WHERE t.capacity - t.load >= $needed RETURN t.plate, r.name, t.capacity - t.load AS free ORDER BY free DESC
MATCH (d:Depot)<-[:DESTINATION]-(s:Shipment) WHERE s.eta < datetime() AND s.status <> 'delivered' RETURN d.code, count(s) AS late ORDER BY late DESC
MATCH (s:Shipment {id: $id}) SET s.status = 'delivered', s.deliveredAt = datetime() WITH s MATCH (s)-[:FULFILS]->(o:Purchase) SET o.status = 'delivered' RETURN o.id
UNWIND range(1, 10) AS i CREATE (:Slot {index: i, free: true})
UNWIND $events AS e MATCH (s:Shipment {id: e.shipment}) CREATE (s)-[:HAD_EVENT]->(:Event {kind: e.kind, at: datetime(e.at), note: e.note})
MATCH (s:Shipment)-[:HAD_EVENT]->(ev:Event) WITH s, ev ORDER BY ev.at DESC WITH s, head(collect(ev)) AS latest RETURN s.id, latest.kind, latest.at
MATCH (d:Driver)-[:DROVE]->(t:Trip) WHERE t.date >= date() - duration('P7D') RETURN d.name, sum(t.hours) AS hours ORDER BY hours DESC
MATCH (srv:Server)-[:RUNS]->(svc:Service {name: $service}) RETURN srv.hostname, srv.ip, srv.region
MATCH (a:Service)-[:DEPENDS_ON*1..4]->(b:Service) WHERE a.name = $name RETURN DISTINCT b.name, b.tier
MATCH (b:Service {name: $name})<-[:DEPENDS_ON*]-(a:Service) RETURN a.name AS impacted, a.owner ORDER BY impacted
MATCH (s:Server) WHERE s.cpu > 0.9 OR s.memory > 0.95 RETURN s.hostname, s.cpu, s.memory ORDER BY s.cpu DESC
MATCH (s:Service)-[:DEPENDS_ON]->(s) RETURN s.name AS selfDependent
MATCH (i:Incident)-[:AFFECTED]->(svc:Service) WHERE i.openedAt >= datetime() - duration('P30D') RETURN svc.name, count(i) AS incidents, avg(duration.between(i.openedAt, i.closedAt).minutes) AS mttr ORDER BY incidents DESC
MATCH (v:Vulnerability {cve: $cve})<-[:HAS_VULN]-(pkg:Package)<-[:USES]-(svc:Service)-[:RUNS_ON]->(host:Server) RETURN svc.name, host.hostname, pkg.name, pkg.version
MATCH (u:Account)-[:MEMBER_OF*1..3]->(g:SecurityGroup)-[:CAN_ACCESS]->(r:Resource {name: $res}) RETURN DISTINCT u.login
MATCH (c:Container)-[:PART_OF]->(p:Pod)-[:SCHEDULED_ON]->(n:Node) WHERE c.restarts > 5 RETURN n.name, p.name, c.name, c.restarts ORDER BY c.restarts DESC
MATCH (d:Deployment)-[:OWNS]->(p:Pod) WITH d, count(p) AS running WHERE running < d.replicas RETURN d.name, d.replicas, running
CALL db.labels() YIELD label RETURN label ORDER BY label
CALL db.relationshipTypes() YIELD relationshipType RETURN relationshipType
CALL db.propertyKeys() YIELD propertyKey RETURN propertyKey LIMIT 50
CALL db.index.fulltext.queryNodes('productNames', $q) YIELD node, score WITH node, score WHERE score > 0.5 RETURN node.sku, node.name, score ORDER BY score DESC LIMIT 10
CALL db.schema.visualization()
CALL dbms.components() YIELD name, versions, edition RETURN name, versions[0] AS version, edition
MATCH (p:Patient {id: $pid})-[:HAS_DIAGNOSIS]->(d:Diagnosis) RETURN d.code, d.description, d.diagnosedOn ORDER BY d.diagnosedOn DESC
MATCH (p:Patient)-[:HAS_DIAGNOSIS]->(:Diagnosis {code: $icd}) WITH p MATCH (p)-[:PRESCRIBED]->(m:Medication) RETURN m.name, count(p) AS patients ORDER BY patients DESC LIMIT 10
MATCH (doc:Doctor)-[:TREATS]->(p:Patient) WHERE p.age >= 65 RETURN doc.name, doc.specialty, count(p) AS elderly ORDER BY elderly DESC
MATCH (m1:Medication)<-[:PRESCRIBED]-(p:Patient)-[:PRESCRIBED]->(m2:Medication) WHERE id(m1) < id(m2) AND EXISTS { (m1)-[:INTERACTS_WITH]-(m2) } RETURN p.id, m1.name, m2.name
MATCH (m1:Medication)-[i:INTERACTS_WITH]-(m2:Medication) WHERE i.severity = 'major' MATCH (p:Patient)-[:PRESCRIBED]->(m1), (p)-[:PRESCRIBED]->(m2) RETURN p.id, m1.name, m2.name
MATCH (h:Hospital)<-[:ADMITTED_TO]-(v:Visit)-[:OF_PATIENT]->(p:Patient) WHERE v.admittedAt >= date() - duration('P1Y') RETURN h.name, count(v) AS visits, avg(v.lengthOfStay) AS avgStay ORDER BY visits DESC
MATCH (p:Patient {id: $pid}) OPTIONAL MATCH (p)-[:ALLERGIC_TO]->(a:Allergen) RETURN p.name, collect(a.name) AS allergies
MATCH (t:Trial)-[:STUDIES]->(d:Disease {name: $disease}) WHERE t.phase >= 2 AND t.status = 'recruiting' RETURN t.id, t.title, t.sites ORDER BY t.phase DESC
MATCH (g:Gene)-[:ASSOCIATED_WITH]->(d:Disease)<-[:TREATS]-(drug:Drug) WHERE g.symbol IN $genes RETURN d.name, collect(DISTINCT drug.name) AS drugs
MATCH path = (a:Protein {id: $a})-[:INTERACTS*1..3]-(b:Protein {id: $b}) RETURN length(path) AS distance, [n IN nodes(path) | n.id] AS proteins ORDER BY distance LIMIT 3
MATCH (a:Author)-[:WROTE]->(p:Paper)-[:PUBLISHED_IN]->(v:Venue) WHERE v.name = $venue AND p.year >= 2018 RETURN a.name, count(p) AS papers ORDER BY papers DESC LIMIT 20
MATCH (p:Paper)-[:CITES*1..2]->(q:Paper {doi: $doi}) RETURN DISTINCT p.title, p.year ORDER BY p.year DESC
MATCH (a:Author)-[:WROTE]->(:Paper)<-[:WROTE]-(b:Author) WHERE a.orcid = $orcid RETURN b.name, count(*) AS coauthored ORDER BY coauthored DESC LIMIT 15
MATCH (p:Paper) WHERE p.abstract CONTAINS 'graph neural' OR p.title CONTAINS 'GNN' RETURN p.title, p.year, p.citations ORDER BY p.citations DESC LIMIT 25
MATCH (p:Paper)-[:HAS_KEYWORD]->(k:Keyword) WITH k, count(p) AS n, collect(p.year) AS years RETURN k.name, n, reduce(m = 0, y IN years | CASE WHEN y > m THEN y ELSE m END) AS latest ORDER BY n DESC LIMIT 30
MATCH (i:Institution)<-[:AFFILIATED_WITH]-(a:Author)-[:WROTE]->(p:Paper) RETURN i.name, i.country, count(DISTINCT a) AS authors, count(p) AS papers ORDER BY papers DESC LIMIT 10
MATCH (c:Concept {name: $name})-[:BROADER*0..3]->(b:Concept) RETURN b.name, b.uri
MATCH (c:Concept)-[:RELATED_TO]-(other:Concept) WHERE c.name = $name RETURN other.name, other.definition LIMIT 20
MATCH (e:Entity)-[r]->(o:Entity) WHERE e.name = $name RETURN type(r) AS relation, o.name AS object, properties(r) AS meta LIMIT 50
MATCH (e:Entity) WHERE e.name STARTS WITH $prefix RETURN e.name, labels(e) AS kinds ORDER BY size(e.name) LIMIT 10
MATCH (n) WHERE n.createdAt > datetime('2024-06-01T00:00:00Z') RETURN labels(n)[0] AS label, count(*) AS created ORDER BY created DESC
MATCH (n) RETURN labels(n) AS labels, count(*) AS n ORDER BY n DESC
MATCH ()-[r]->() RETURN type(r) AS type, count(r) AS n ORDER BY n DESC
MATCH (n) WHERE id(n) = $id RETURN n, keys(n) AS props
MATCH (n) WHERE elementId(n) = $eid OPTIONAL MATCH (n)-[r]-(m) RETURN n, collect({rel: type(r), node: m}) AS neighbours
MATCH (a)-[r]-(b) WHERE id(a) = $id RETURN DISTINCT labels(b) AS neighbourLabels, count(*) AS n
MATCH (n:Person) WITH n SKIP $offset LIMIT $pageSize RETURN n.name, n.email
MATCH (n:Person) RETURN n ORDER BY n.name SKIP 20 LIMIT 10
MATCH (n:Person) RETURN count(n) AS total, count(n.email) AS withEmail, count(DISTINCT n.city) AS cities
MATCH (n:Person) RETURN n.name AS name UNION MATCH (c:Company) RETURN c.name AS name
MATCH (a:Person) RETURN a.name AS name, 'person' AS kind UNION ALL MATCH (m:Movie) RETURN m.title AS name, 'movie' AS kind
MATCH (c:City) WHERE c.population > 1000000 RETURN c.name AS place UNION MATCH (c:Country) WHERE c.area > 1000000 RETURN c.name AS place
CALL { MATCH (p:Person) RETURN p.name AS name LIMIT 5 UNION MATCH (c:Company) RETURN c.name AS name LIMIT 5 } RETURN name ORDER BY name
MATCH (c:Company) CALL { WITH c MATCH (c)<-[:WORKS_FOR]-(e:Person) RETURN count(e) AS staff } RETURN c.name, staff ORDER BY staff DESC
UNWIND $batch AS row CALL { WITH row MERGE (p:Person {id: row.id}) SET p += row.props } RETURN count(*) AS done
UNWIND $batch AS row CALL { WITH row MERGE (p:Person {id: row.id}) SET p.name = row.name, p.age = row.age } RETURN count(*) AS done
MATCH (p:Person) WITH p, [(p)-[:KNOWS]->(f) | f.name] AS friends WHERE size(friends) > 0 RETURN p.name, friends
MATCH (p:Person) RETURN p.name, [(p)-[:LIVES_IN]->(c:City) WHERE c.population > 100000 | c.name] AS bigCities
MATCH (p:Person) RETURN p AS person, p.name AS name, p.age AS age
MATCH (p:Person) RETURN {name: p.name, age: p.age, friends: [(p)-[:KNOWS]->(f) | f.name]} AS doc LIMIT 10
MATCH (p:Person) RETURN p.name, {city: p.city, zip: p.zip} AS address, [p.phone, p.mobile] AS phones
WITH [1, 2, 3, 4, 5] AS xs RETURN [x IN xs WHERE x % 2 = 0 | x * x] AS evenSquares, reduce(s = 0, x IN xs | s + x) AS total
WITH range(0, 20, 5) AS steps UNWIND steps AS s RETURN s, s ^ 2 AS squared, -s AS negated
WITH 'Hello, World' AS greeting RETURN toUpper(greeting), toLower(greeting), size(greeting), substring(greeting, 0, 5), replace(greeting, 'World', 'Graph')
WITH split('a,b,c,d', ',') AS parts RETURN parts, size(parts), head(parts), last(parts), tail(parts)
RETURN 1 + 2 * 3 - 4 / 2 % 3 AS arithmetic, 2 ^ 10 AS power, -(3 + 4) AS negated
RETURN 0x1F AS hex, 0o17 AS octal, 1.5e3 AS sci, 0.5 AS half, 6.02E23 AS avogadro
RETURN "it's" AS a, 'say "hi"' AS b, 'tab\tnewline\n' AS c, '' AS empty
RETURN true AND NOT false OR false XOR true AS logic, null IS NULL AS isNull, 1 <> 2 AS neq
RETURN date('2024-02-29') AS leap, datetime('2024-01-01T12:00:00+01:00') AS dt, duration('P1Y2M3DT4H') AS d, localtime('12:30') AS t
RETURN timestamp() AS now, randomUUID() AS id, rand() AS r
MATCH (n:Person) WHERE n.name = $name RETURN n // look a person up by name
MATCH (n:Person) /* people over 30 */ WHERE n.age > 30 RETURN n.name
/* all movies of the nineties */ MATCH (m:Movie) WHERE m.released >= 1990 AND m.released <= 1999 RETURN m.title ORDER BY m.released
MATCH (`the person`:`Person Type` {`first name`: 'Ann'}) RETURN `the person`.`first name` AS `First Name`
MATCH (n:`Order`)-[:`HAS ITEM`]->(i:`Line Item`) RETURN n.id, count(i) AS items
match (p:Person)-[:knows]->(f:Person) where f.age > 30 return p.name, f.name order by f.name limit 5
Match (m:Movie) Where m.title Starts With 'Star' Return m.title, m.released Order By m.released Desc
MATCH (n:Person);
MATCH (n:Person) RETURN n.name;
MATCH (a:Person), (b:Person) WHERE a.name = 'Alice' AND b.name = 'Bob' CREATE (a)-[:KNOWS {since: 2020}]->(b)
CREATE (a:Person {name: 'Alice'}), (b:Person {name: 'Bob'}), (a)-[:KNOWS]->(b)
CREATE (n:Person:Employee:Manager {name: $name})
MERGE (a:Person {name: $a}) MERGE (b:Person {name: $b}) MERGE (a)-[:KNOWS]-(b)
MATCH (p:Person {name: $name}) FOREACH (tag IN $tags | MERGE (t:Tag {name: tag}) MERGE (p)-[:INTERESTED_IN]->(t))
MATCH p = (a:Station)-[:NEXT*]->(b:Station) WHERE a.name = $from AND b.name = $to FOREACH (n IN nodes(p) | SET n.visited = true)
MATCH (n:Temp) WITH n LIMIT 10000 DETACH DELETE n RETURN count(*) AS deleted
MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE r.since < 2000 DELETE r
MATCH (p:Person) REMOVE p:Temporary, p.scratch, p.tmpScore
MATCH (p:Person) SET p.fullName = p.firstName + ' ' + p.lastName, p.updated = timestamp()
MATCH (p:Person) WHERE p.score IS NOT NULL SET p.score = CASE WHEN p.score > 100 THEN 100 WHEN p.score < 0 THEN 0 ELSE p.score END
MATCH (a:Person)-[:KNOWS*2]->(fof:Person) WHERE a.name = $name AND a <> fof RETURN DISTINCT fof.name
MATCH (a:Person)-[:KNOWS*]->(b:Person) RETURN count(*) AS reachablePairs
MATCH (a:Person)-[:KNOWS|FOLLOWS|:WORKS_WITH]->(b:Person) RETURN a.name, b.name LIMIT 20
MATCH (a:Person)<-[:KNOWS]-(b:Person)-[:KNOWS]->(c:Person) WHERE a <> c RETURN b.name AS connector, count(*) AS bridges ORDER BY bridges DESC LIMIT 5
MATCH (n:Person {name: 'Alice'})--(m) RETURN m
MATCH (n:Person {name: 'Alice'})-->(m)<--(o) RETURN DISTINCT o
MATCH (n:Person)-[*0..1]-(m) WHERE n.name = $name RETURN m
OPTIONAL MATCH (n:Person {name: $name}) RETURN n IS NULL AS missing
MATCH (c:Customer)-[:PLACED]->(o:Purchase)-[:HAS_ITEM]->(p:Product)-[:IN_CATEGORY]->(cat:Category) WHERE o.placedAt >= datetime() - duration('P90D') WITH c, cat, sum(o.total) AS spend ORDER BY spend DESC WITH c, collect({category: cat.name, spend: spend})[0 .. 3] AS topCategories, sum(spend) AS totalSpend WHERE totalSpend > 500 RETURN c.id, c.email, totalSpend, topCategories ORDER BY totalSpend DESC LIMIT 50
MATCH (u:User {id: $userId}) MATCH (u)-[:FOLLOWS]->(f:User)-[:POSTED]->(p:Post) WHERE p.createdAt > datetime() - duration('P7D') AND NOT EXISTS { (u)-[:HIDDEN]->(p) } WITH p, f, COUNT { MATCH (p)<-[:LIKED]-(:User) RETURN 1 } AS likes RETURN p.id, f.handle AS author, p.text, likes, p.createdAt ORDER BY likes DESC, p.createdAt DESC LIMIT 30
MATCH (a:Account)-[t1:SENT]->(mule:Account)-[t2:SENT]->(b:Account) WHERE t1.at < t2.at AND t2.at < t1.at + duration('PT1H') AND t2.amount >= t1.amount * 0.9 AND a <> b RETURN a.iban AS source, mule.iban AS mule, b.iban AS target, t1.amount, t2.amount ORDER BY t1.amount DESC LIMIT 100
MATCH (e:Employee) OPTIONAL MATCH (e)-[:REPORTS_TO]->(m:Employee) OPTIONAL MATCH (e)-[:WORKS_IN]->(d:Department) RETURN e.name AS employee, m.name AS manager, d.name AS department, e.title ORDER BY department, manager, employee
MATCH (p:Person)-[:WORKS_FOR]->(c:Company)<-[:WORKS_FOR]-(colleague:Person) WHERE p.name = $name AND colleague <> p WITH colleague, c OPTIONAL MATCH (colleague)-[:LIVES_IN]->(city:City) RETURN colleague.name, c.name AS company, city.name AS city ORDER BY company, colleague.name
MATCH (m:Movie)<-[r:RATED]-(u:User) WITH m, avg(r.stars) AS mean, stDev(r.stars) AS spread, count(r) AS votes WHERE votes >= 20 RETURN m.title, round(mean * 100) / 100 AS mean, round(spread * 100) / 100 AS spread, votes ORDER BY spread DESC LIMIT 15
MATCH (s:Student)-[e:ENROLLED_IN]->(c:Course)<-[:TEACHES]-(t:Teacher) WHERE e.semester = $semester RETURN t.name AS teacher, c.code AS course, count(s) AS students, avg(e.grade) AS avgGrade ORDER BY students DESC
MATCH (s:Student {id: $sid})-[e:ENROLLED_IN]->(c:Course) WITH s, sum(c.credits) AS credits, sum(c.credits * e.grade) AS weighted RETURN s.name, credits, CASE WHEN credits = 0 THEN null ELSE weighted / credits END AS gpa
MATCH (c:Course)-[:REQUIRES*1..]->(pre:Course) WHERE c.code = $code RETURN DISTINCT pre.code, pre.title ORDER BY pre.code
MATCH (s:Student)-[:ENROLLED_IN]->(c:Course) WHERE COUNT { MATCH (c)-[:REQUIRES]->(pre:Course) WHERE NOT EXISTS { (s)-[:PASSED]->(pre) } RETURN pre } > 0 RETURN s.name, c.code
MATCH (r:Recipe)-[:USES]->(i:Ingredient) WHERE i.name IN $pantry WITH r, count(i) AS have, COUNT { MATCH (r)-[:USES]->(x) RETURN x } AS need WHERE have = need RETURN r.title, r.minutes ORDER BY r.minutes
MATCH (r:Recipe)-[:USES]->(i:Ingredient) WITH r, collect(i.name) AS ingredients WHERE all(x IN $mustHave WHERE x IN ingredients) AND none(x IN $avoid WHERE x IN ingredients) RETURN r.title, ingredients LIMIT 20
MATCH (a:Artist)-[:RELEASED]->(al:Album)-[:CONTAINS_TRACK]->(t:Track) WHERE al.year >= 2000 RETURN a.name, count(DISTINCT al) AS albums, count(t) AS tracks, sum(t.seconds) / 60 AS minutes ORDER BY albums DESC LIMIT 20
MATCH (u:Listener {id: $id})-[p:PLAYED]->(t:Track)<-[:CONTAINS_TRACK]-(:Album)<-[:RELEASED]-(a:Artist) WITH a, sum(p.times) AS plays ORDER BY plays DESC LIMIT 5 MATCH (a)-[:SIMILAR_TO]-(other:Artist) RETURN other.name, count(*) AS votes ORDER BY votes DESC LIMIT 10
MATCH (t:Track) WHERE t.bpm >= 120 AND t.bpm <= 130 AND t.key IN ['C', 'Am'] RETURN t.title, t.bpm, t.key ORDER BY t.bpm
MATCH (g:Game)-[:HOME]->(h:Team), (g)-[:AWAY]->(a:Team) WHERE g.season = $season RETURN h.name AS home, a.name AS away, g.homeGoals, g.awayGoals, CASE WHEN g.homeGoals > g.awayGoals THEN h.name WHEN g.homeGoals < g.awayGoals THEN a.name ELSE 'draw' END AS winner
MATCH (t:Team)<-[:HOME]-(g:Game) WHERE g.season = $season WITH t, sum(CASE WHEN g.homeGoals > g.awayGoals THEN 3 WHEN g.homeGoals = g.awayGoals THEN 1 ELSE 0 END) AS homePoints RETURN t.name, homePoints ORDER BY homePoints DESC
MATCH (p:Player)-[s:SCORED]->(g:Game) WITH p, count(s) AS goals, count(DISTINCT g) AS games WHERE games >= 10 RETURN p.name, goals, toFloat(goals) / games AS perGame ORDER BY perGame DESC LIMIT 10
MATCH (a:Airport {code: $from})-[f:FLIGHT]->(b:Airport)-[g:FLIGHT]->(c:Airport {code: $to}) WHERE g.departs > f.arrives + duration('PT45M') RETURN b.code AS via, f.number, g.number, g.arrives - f.departs AS total ORDER BY total LIMIT 5
MATCH (a:Airport) WHERE a.country = $country OPTIONAL MATCH (a)-[f:FLIGHT]->() RETURN a.code, a.name, count(f) AS departures ORDER BY departures DESC
MATCH (h:Hotel)-[:LOCATED_IN]->(c:City {name: $city}) WHERE h.stars >= $stars AND h.pricePerNight <= $budget RETURN h.name, h.stars, h.pricePerNight ORDER BY h.stars DESC, h.pricePerNight ASC LIMIT 10
MATCH (g:Guest)-[b:BOOKED]->(r:Room)-[:IN_HOTEL]->(h:Hotel) WHERE b.checkIn <= date($day) AND b.checkOut > date($day) RETURN h.name, count(r) AS occupied
MATCH (c:Commit)-[:MODIFIED]->(f:File) WHERE c.date >= date('2024-01-01') RETURN f.path, count(c) AS changes ORDER BY changes DESC LIMIT 20
MATCH (d:Developer)-[:AUTHORED]->(c:Commit)-[:MODIFIED]->(f:File)<-[:MODIFIED]-(c2:Commit)<-[:AUTHORED]-(d2:Developer) WHERE d <> d2 AND f.path ENDS WITH '.cpp' RETURN d.login, d2.login, count(DISTINCT f) AS sharedFiles ORDER BY sharedFiles DESC LIMIT 10
MATCH (i:Issue)-[:LABELED]->(l:Label {name: 'bug'}) WHERE i.state = 'open' AND i.createdAt < datetime() - duration('P30D') RETURN i.number, i.title, i.createdAt ORDER BY i.createdAt LIMIT 25
MATCH (pr:PullRequest)-[:FIXES]->(i:Issue) WHERE pr.mergedAt IS NOT NULL RETURN i.number, pr.number, duration.between(i.createdAt, pr.mergedAt).days AS daysToFix ORDER BY daysToFix DESC LIMIT 20
MATCH (m:Module)-[:IMPORTS*]->(m) RETURN DISTINCT m.name AS inCycle
MATCH (f:Function)-[:CALLS*1..5]->(g:Function {name: $target}) RETURN DISTINCT f.name, f.file ORDER BY f.file
MATCH (f:Function) WHERE NOT EXISTS { ()-[:CALLS]->(f) } AND NOT f.exported RETURN f.name, f.file AS deadCode
MATCH (n:Node) WHERE n.x >= $x0 AND n.x < $x1 AND n.y >= $y0 AND n.y < $y1 RETURN n.id, n.x, n.y
MATCH (s:Sensor)-[:LOCATED_AT]->(l:Location) MATCH (s)-[:MEASURED]->(r:Reading) WHERE r.at >= datetime() - duration('PT1H') WITH l, s, avg(r.value) AS mean RETURN l.name, collect({sensor: s.id, mean: mean}) AS sensors
MATCH (r:Reading) WHERE r.at >= datetime($from) AND r.at < datetime($to) RETURN r.sensorId, min(r.value) AS low, max(r.value) AS high, avg(r.value) AS mean, percentileCont(r.value, 0.95) AS p95
MATCH (d:Device) WHERE d.firmware < $minFirmware OR d.lastSeen < datetime() - duration('P3D') SET d.needsAttention = true RETURN d.id, d.firmware, d.lastSeen
MATCH (b:Building)-[:HAS_FLOOR]->(f:Floor)-[:HAS_ROOM]->(r:Room) WHERE r.capacity >= $people AND COUNT { MATCH (r)<-[:RESERVES]-(m:Meeting) WHERE m.startsAt < datetime($until) AND m.endsAt > datetime($from) RETURN m } = 0 RETURN b.name, f.level, r.name, r.capacity ORDER BY r.capacity LIMIT 5
MATCH (v:Vehicle)-[:PARKED_AT]->(s:Spot) WHERE s.zone = $zone RETURN v.plate, s.number, v.since
MATCH (t:Ticket)-[:ASSIGNED_TO]->(a:Agent) WHERE t.status <> 'closed' WITH a, count(t) AS open, min(t.createdAt) AS oldest RETURN a.name, open, oldest ORDER BY open DESC
MATCH (t:Ticket {id: $id}) OPTIONAL MATCH (t)-[:HAS_COMMENT]->(c:Comment) WITH t, c ORDER BY c.at RETURN t.subject, t.status, collect(c.text) AS thread
MATCH (w:Word)-[:NEXT]->(x:Word) WHERE w.text = $word RETURN x.text, count(*) AS freq ORDER BY freq DESC LIMIT 10
MATCH (d:Document)-[:HAS_CHUNK]->(c:Chunk) WHERE d.id = $doc RETURN c.index, c.text ORDER BY c.index
MATCH (c:Chunk)-[:MENTIONS]->(e:Entity)<-[:MENTIONS]-(other:Chunk) WHERE c.id = $chunk AND other <> c RETURN other.id, count(e) AS shared ORDER BY shared DESC LIMIT 5
CALL db.index.vector.queryNodes('chunkEmbeddings', 5, $embedding) YIELD node AS chunk, score RETURN chunk.text, score
MATCH (q:Question)-[:ANSWERED_BY]->(a:Answer) WHERE a.accepted = true AND q.tags IS NOT NULL UNWIND q.tags AS tag RETURN tag, count(*) AS answered ORDER BY answered DESC LIMIT 15
MATCH (n:Person) WHERE n.name IN ['Alice', 'Bob', 'Carol'] WITH collect(n) AS people UNWIND people AS a UNWIND people AS b WITH a, b WHERE id(a) < id(b) MERGE (a)-[:KNOWS]->(b)
UNWIND [[1, 'a'], [2, 'b'], [3, 'c']] AS pair RETURN pair[0] AS n, pair[1] AS letter
UNWIND $rows AS row WITH row WHERE row.email IS NOT NULL AND row.email CONTAINS '@' MERGE (u:User {email: toLower(trim(row.email))}) ON CREATE SET u.name = row.name RETURN count(u)
WITH datetime() AS now MATCH (s:Session) WHERE s.expiresAt < now DETACH DELETE s RETURN count(*) AS expired
WITH $since AS since MATCH (e:Event) WHERE e.at >= datetime(since) RETURN e.kind, count(*) AS n ORDER BY n DESC
MATCH (a:Person {name: $a}) MATCH (b:Person {name: $b}) RETURN EXISTS { (a)-[:KNOWS*1..3]-(b) } AS connected
MATCH (p:Person) RETURN p.name, COUNT { MATCH (p)-[:OWNS]->(c:Car) WHERE c.electric = true RETURN c } > 0 AS drivesElectric
MATCH (n:Person) WITH n.city AS city, count(*) AS people WHERE people > 10 WITH city, people ORDER BY people DESC LIMIT 5 RETURN collect(city) AS topCities
MATCH (a:Person)-[:KNOWS]-(b:Person) WITH a, count(b) AS degree RETURN degree, count(a) AS people ORDER BY degree
MATCH (p:Person) WHERE p.age > 30 WITH p ORDER BY p.age DESC WITH collect(p.name) AS names RETURN names[0] AS oldest, names[-1] AS youngestOver30, size(names) AS n
MATCH (c:Company)-[:LOCATED_IN]->(city:City)-[:IN_COUNTRY]->(country:Country) WHERE country.code = $cc RETURN city.name, count(c) AS companies ORDER BY companies DESC LIMIT 10
MATCH (c:Company) WHERE c.founded IS NOT NULL RETURN c.founded / 10 * 10 AS decade, count(*) AS companies, collect(c.name)[0 .. 3] AS examples ORDER BY decade
MATCH (c:Company {name: $name})-[:SUBSIDIARY_OF*0..]->(parent:Company) RETURN parent.name ORDER BY parent.name
MATCH (inv:Investor)-[i:INVESTED_IN]->(c:Company) WHERE i.round IN ['Seed', 'Series A'] AND i.date >= date('2022-01-01') RETURN inv.name, count(c) AS deals, sum(i.amount) AS total ORDER BY deals DESC LIMIT 10
MATCH (p:Person {name: $name})-[:KNOWS]->(friend) WITH p, friend ORDER BY friend.name RETURN p.name, collect(friend.name) AS friends, size(collect(friend)) AS n
MATCH (x) WHERE 'Person' IN labels(x) OR 'Company' IN labels(x) RETURN labels(x), count(*)
MATCH (a {name: $name}) RETURN a
MATCH (a:Person) WHERE a.name <> '' AND a.name IS NOT NULL AND trim(a.name) = a.name RETURN count(a)
RETURN [x IN range(1, 10) WHERE x % 3 = 0] AS threes, [x IN range(1, 5) | x ^ 2] AS squares, [1, 2, 3][1] AS second, [1, 2, 3][.. 2] AS firstTwo
RETURN {a: 1, b: {c: [1, 2, {d: 'deep'}]}} AS nested, {}.missing AS nothing, [] AS empty
RETURN CASE WHEN $x IS NULL THEN 'missing' WHEN $x = '' THEN 'empty' ELSE $x END AS value
RETURN coalesce($a, $b, 'default') AS v, toString(42) AS s, toInteger('17') AS i, toFloat('2.5') AS f, toBoolean('true') AS b
RETURN abs(-3), ceil(2.1), floor(2.9), round(2.5), sign(-7), sqrt(16), exp(1), log(10), log10(100), pi(), e()
RETURN left('graph', 2), right('graph', 3), ltrim('  x'), rtrim('x  '), reverse('abc'), toUpper('a') + toLower('B') AS mixed
